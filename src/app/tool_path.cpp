/*
 * Keeps one ordered folder list, built on first use and shared afterwards, and joins it into a
 * PATH value; a lookup takes the first match, so list order is preference.
 */
#include "app/tool_path.hpp"

#include <fmt/format.h>

#include "platform/program_lookup.hpp"

namespace vxl::app {

const std::vector<std::string>& tool_folders() {
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> out = {
        "/opt/ffmpeg/bin",          "/opt/pandoc/bin",       "/usr/lib/libreoffice/program",
        "/opt/libreoffice/program", "/opt/imagemagick/bin",  "/usr/local/bin",
        "/opt/miktex/bin",          "/usr/local/miktex/bin",
    };
    // Newest first, so 2023 wins over 2022 when both are installed; the 24 years follow the 8
    // fixed folders.
    for (int year = 2023; year >= 2000; --year)
      out.push_back(fmt::format("/usr/local/texlive/{}/bin/x86_64-linux", year));
    return out;
  }();
  return folders;
}

std::string prepend_tool_path(const std::optional<std::string>& previous) {
  std::string out = fmt::format("{}", fmt::join(tool_folders(), ":"));
  out += ':';
  out += (previous && !previous->empty()) ? *previous : platform::system_default_path();
  return out;
}

}  // namespace vxl::app
