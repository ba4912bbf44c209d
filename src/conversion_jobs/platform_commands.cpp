/*
 * Answers page requests whose result depends on the system: the refusal of PDF rendering, with its
 * scale check, and the catalogue key for the name uname reports.
 */
#include "conversion_jobs/platform_commands.hpp"

#include <sys/utsname.h>

#include <charconv>
#include <cmath>

#include "platform/os_error.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

std::string shortest_decimal(double value) {
  char buffer[512];
  // Even the longest fixed forms, a little over 300 characters for the largest and smallest
  // doubles, fit the buffer.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::string render_pdf_pages_refusal(std::optional<double> scale) {
  double value = scale.value_or(2.0);
  // NaN fails both range comparisons, so it needs the isfinite test. A missing scale counts as 2.0
  // and passes; 8.5 exceeds 600/72 (about 8.33) and is reported as "received 8.5".
  if (!std::isfinite(value) || value < 0.25 || value > 600.0 / 72.0) {
    std::string number = std::isnan(value)   ? "NaN"
                         : std::isinf(value) ? (value > 0 ? "inf" : "-inf")
                                             : shortest_decimal(value);
    return "PDF render scale must be between 0.25 and 600/72, received " + number;
  }
  return "Native PDF page rendering is not available on this platform";
}

Result<std::string> platform_key(std::string_view os_type) {
  if (os_type == "Windows") return std::string("windows_x86_64");
  if (os_type == "Linux") return std::string("linux_x86_64");
  if (os_type == "Darwin") return std::string("mac_x86_64");
  return std::unexpected("Unsupported OS: " + std::string(os_type));
}

Result<std::string> get_user_os() {
  utsname name{};
  if (::uname(&name) != 0) return std::unexpected("Failed to get OS type: " + platform::last_os_error_text());
  return platform_key(name.sysname);
}

}  // namespace vxl::conversion_jobs
