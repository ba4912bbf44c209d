/*
 * Opens librsvg and GLib on first use and hands out tables of function pointers bound by name.
 * Each accessor keeps its load result in a function-local static, so the load runs once even when
 * several threads call, and later calls reuse the result, success or failure. Callers fetch a
 * table first and reach the libraries through it.
 */
#include "vector/svg_libraries.hpp"

#include "platform/shared_library.hpp"
#include "platform/result.hpp"

namespace vxl::vector {

// cairo, GIO and GLib are dependencies of librsvg, so its handle finds their functions too.
Result<const Rsvg*> rsvg() {
  static const auto loaded = platform::load_library<Rsvg>(VXL_RSVG_LIBRARY, [](const auto& lib, auto& api) {
    // The chain stops at the first name that cannot be bound, so success needs each of them. A
    // field added to Rsvg needs its own bind here before drawing code may call it.
    return lib.bind(api.rsvg_handle_new_from_stream_sync, "rsvg_handle_new_from_stream_sync") &&
           lib.bind(api.rsvg_handle_set_dpi, "rsvg_handle_set_dpi") &&
           lib.bind(api.rsvg_handle_get_intrinsic_size_in_pixels, "rsvg_handle_get_intrinsic_size_in_pixels") &&
           lib.bind(api.rsvg_handle_get_intrinsic_dimensions, "rsvg_handle_get_intrinsic_dimensions") &&
           lib.bind(api.rsvg_handle_render_document, "rsvg_handle_render_document") &&
           lib.bind(api.cairo_image_surface_create_for_data, "cairo_image_surface_create_for_data") &&
           lib.bind(api.cairo_surface_status, "cairo_surface_status") &&
           lib.bind(api.cairo_surface_flush, "cairo_surface_flush") &&
           lib.bind(api.cairo_surface_destroy, "cairo_surface_destroy") && lib.bind(api.cairo_create, "cairo_create") &&
           lib.bind(api.cairo_translate, "cairo_translate") && lib.bind(api.cairo_destroy, "cairo_destroy") &&
           lib.bind(api.g_memory_input_stream_new_from_data, "g_memory_input_stream_new_from_data") &&
           lib.bind(api.g_file_new_for_path, "g_file_new_for_path") && lib.bind(api.g_object_unref, "g_object_unref") &&
           lib.bind(api.g_error_free, "g_error_free");
  });
  if (!loaded) return std::unexpected("the SVG library could not be loaded: " + loaded.error());
  // Points into the static, so the table stays valid after the return and callers must not free
  // it.
  return &loaded->api;
}

Result<const Glib*> glib() {
  static const auto loaded = platform::load_library<Glib>(VXL_GLIB_LIBRARY, [](const auto& lib, auto& api) {
    return lib.bind(api.g_utf8_strdown, "g_utf8_strdown") && lib.bind(api.g_free, "g_free");
  });
  if (!loaded) return std::unexpected("the GLib library could not be loaded: " + loaded.error());
  return &loaded->api;
}

}  // namespace vxl::vector
