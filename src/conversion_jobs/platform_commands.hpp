#pragma once
// Answers that depend on the platform: PDF page rendering is not offered natively here (the
// scale is still checked first), and the platform key of the tools catalogue.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

// Always a failure on this platform: the range sentence or the not-available sentence.
std::string render_pdf_pages_refusal(std::optional<double> scale);
// "windows_x86_64", "linux_x86_64", "mac_x86_64" by the system's type name.
[[nodiscard]] Result<std::string> platform_key(std::string_view os_type);
[[nodiscard]] Result<std::string> get_user_os();
// The shortest decimal that reads back to the same number, never with an exponent.
std::string shortest_decimal(double value);

}  // namespace vxl::conversion_jobs
