/*
 * Binds three external libraries at run time into tables of function pointers that the RAR and
 * page-name code calls through. Each accessor has its own function-local static, so its library is
 * loaded on the first call, once even with several threads calling, and the outcome is kept, a
 * failure as much as a success. A caller checks the result and then uses the pointer, which refers
 * to that static table and may be kept.
 */
#include "comic_archive/archive_libraries.hpp"

#include "platform/shared_library.hpp"
#include "platform/result.hpp"

// The name a function has in the library, after the header's renaming macros.
#define VXL_LINKED_NAME(name) VXL_LINKED_NAME_TEXT(name)
// The # operator takes its argument unexpanded, so the outer macro must expand the name first.
// Called directly, this one would give "u_strToLower" instead of the versioned name the library
// exports.
#define VXL_LINKED_NAME_TEXT(name) #name

namespace vxl::comic_archive {

// The && chain stops at the first function that fails to bind, so a table handed out has all its
// pointers. A function added to LibArchive needs its own line here.
Result<const LibArchive*> libarchive() {
  static const auto loaded = platform::load_library<LibArchive>(VXL_LIBARCHIVE_LIBRARY, [](const auto& lib, auto& api) {
    return lib.bind(api.archive_read_new, "archive_read_new") && lib.bind(api.archive_read_free, "archive_read_free") &&
           lib.bind(api.archive_read_support_format_rar, "archive_read_support_format_rar") &&
           lib.bind(api.archive_read_support_format_rar5, "archive_read_support_format_rar5") &&
           lib.bind(api.archive_read_open_filename, "archive_read_open_filename") &&
           lib.bind(api.archive_read_next_header, "archive_read_next_header") &&
           lib.bind(api.archive_read_data, "archive_read_data") &&
           lib.bind(api.archive_read_data_skip, "archive_read_data_skip") &&
           lib.bind(api.archive_error_string, "archive_error_string") && lib.bind(api.archive_errno, "archive_errno") &&
           lib.bind(api.archive_entry_size, "archive_entry_size") &&
           lib.bind(api.archive_entry_size_is_set, "archive_entry_size_is_set");
  });
  if (!loaded) return std::unexpected(loaded.error());
  return &loaded->api;
}

// The names go through VXL_LINKED_NAME because the exported symbols carry ICU's version; a plain
// string would not follow the header the code is built with.
Result<const IcuText*> icu_text() {
  static const auto loaded = platform::load_library<IcuText>(VXL_ICU_UC_LIBRARY, [](const auto& lib, auto& api) {
    return lib.bind(api.from_utf8, VXL_LINKED_NAME(u_strFromUTF8WithSub)) &&
           lib.bind(api.to_lower, VXL_LINKED_NAME(u_strToLower));
  });
  if (!loaded) return std::unexpected(loaded.error());
  return &loaded->api;
}

Result<const Unarr*> unarr() {
  static const auto loaded = platform::load_library<Unarr>(VXL_UNARR_LIBRARY, [](const auto& lib, auto& api) {
    return lib.bind(api.ar_open_file, "ar_open_file") && lib.bind(api.ar_close, "ar_close") &&
           lib.bind(api.ar_open_rar_archive, "ar_open_rar_archive") &&
           lib.bind(api.ar_close_archive, "ar_close_archive") && lib.bind(api.ar_parse_entry, "ar_parse_entry") &&
           lib.bind(api.ar_at_eof, "ar_at_eof") && lib.bind(api.ar_entry_get_size, "ar_entry_get_size") &&
           lib.bind(api.ar_entry_uncompress, "ar_entry_uncompress");
  });
  if (!loaded) return std::unexpected(loaded.error());
  return &loaded->api;
}

}  // namespace vxl::comic_archive
