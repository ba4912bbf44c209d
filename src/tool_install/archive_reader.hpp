#pragma once
// A libarchive reader owned like any other resource, and its last error as text.
#include <archive.h>

#include <memory>
#include <string>

namespace vxl::tool_install {

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

inline std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

}  // namespace vxl::tool_install
