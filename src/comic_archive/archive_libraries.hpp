#pragma once
// libarchive and unarr, the RAR decoders, opened the first time a RAR comic is read, and ICU
// the first time a page name is folded: the conversion helper does not load them for any
// other conversion. Each answers its functions, or why the library could not be loaded.
#include <archive.h>
#include <archive_entry.h>
#include <unarr.h>
#include <unicode/ustring.h>

#include <expected>
#include <string>
#include "platform/result.hpp"

namespace vxl::comic_archive {

struct LibArchive {
  decltype(&::archive_read_new) archive_read_new;
  decltype(&::archive_read_free) archive_read_free;
  decltype(&::archive_read_support_format_rar) archive_read_support_format_rar;
  decltype(&::archive_read_support_format_rar5) archive_read_support_format_rar5;
  decltype(&::archive_read_open_filename) archive_read_open_filename;
  decltype(&::archive_read_next_header) archive_read_next_header;
  decltype(&::archive_read_data) archive_read_data;
  decltype(&::archive_read_data_skip) archive_read_data_skip;
  decltype(&::archive_error_string) archive_error_string;
  decltype(&::archive_errno) archive_errno;
  decltype(&::archive_entry_size) archive_entry_size;
  decltype(&::archive_entry_size_is_set) archive_entry_size_is_set;
};

struct Unarr {
  decltype(&::ar_open_file) ar_open_file;
  decltype(&::ar_close) ar_close;
  decltype(&::ar_open_rar_archive) ar_open_rar_archive;
  decltype(&::ar_close_archive) ar_close_archive;
  decltype(&::ar_parse_entry) ar_parse_entry;
  decltype(&::ar_at_eof) ar_at_eof;
  decltype(&::ar_entry_get_size) ar_entry_get_size;
  decltype(&::ar_entry_uncompress) ar_entry_uncompress;
};

// ICU's functions carry its version in their names (u_strToLower_72); the header's macros give
// both the type and the name.
struct IcuText {
  decltype(&::u_strFromUTF8WithSub) from_utf8;
  decltype(&::u_strToLower) to_lower;
};

Result<const LibArchive*> libarchive();
Result<const IcuText*> icu_text();
Result<const Unarr*> unarr();

}  // namespace vxl::comic_archive
