#pragma once
// librsvg (with cairo, GIO and GLib, which it brings along) opened the first time an SVG is
// drawn, and GLib alone the first time text beyond ASCII is lowered: tracing a PNG and writing
// an SVG never loads them, so the helper child that runs it starts with libpng and little else.
// Each answers its functions, or why the library could not be loaded.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <expected>
#include <string>
#include "platform/result.hpp"

namespace vxl::vector {

struct Rsvg {
  decltype(&::rsvg_handle_new_from_stream_sync) rsvg_handle_new_from_stream_sync;
  decltype(&::rsvg_handle_set_dpi) rsvg_handle_set_dpi;
  decltype(&::rsvg_handle_get_intrinsic_size_in_pixels) rsvg_handle_get_intrinsic_size_in_pixels;
  decltype(&::rsvg_handle_get_intrinsic_dimensions) rsvg_handle_get_intrinsic_dimensions;
  decltype(&::rsvg_handle_render_document) rsvg_handle_render_document;
  decltype(&::cairo_image_surface_create_for_data) cairo_image_surface_create_for_data;
  decltype(&::cairo_surface_status) cairo_surface_status;
  decltype(&::cairo_surface_flush) cairo_surface_flush;
  decltype(&::cairo_surface_destroy) cairo_surface_destroy;
  decltype(&::cairo_create) cairo_create;
  decltype(&::cairo_translate) cairo_translate;
  decltype(&::cairo_destroy) cairo_destroy;
  decltype(&::g_memory_input_stream_new_from_data) g_memory_input_stream_new_from_data;
  decltype(&::g_file_new_for_path) g_file_new_for_path;
  decltype(&::g_object_unref) g_object_unref;
  decltype(&::g_error_free) g_error_free;
};

struct Glib {
  decltype(&::g_utf8_strdown) g_utf8_strdown;
  decltype(&::g_free) g_free;
};

Result<const Rsvg*> rsvg();
Result<const Glib*> glib();

}  // namespace vxl::vector
