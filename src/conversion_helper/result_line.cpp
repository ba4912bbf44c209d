/*
 * Turns the raw bytes of a helper child's standard output into one JSON value or one error
 * sentence. The bytes are decoded lossily, the first line with the result prefix is picked out,
 * its nesting depth is checked, and only then is it parsed and unwrapped. Other lines are skipped,
 * so converters may print freely around the answer.
 */
#include "conversion_helper/result_line.hpp"

#include <optional>

#include "conversion_files/json_error_text.hpp"
#include "conversion_helper/helper_request.hpp"
#include "platform/utf8.hpp"
#include "shell/command.hpp"
#include "shell/json_limits.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_helper {

namespace {

std::optional<std::string_view> first_result_line(std::string_view text) {
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    // Only a line closed by "\n" loses its "\r"; an unterminated last line is taken as it stands.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(kResultPrefix)) return line.substr(kResultPrefix.size());
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

constexpr std::string_view kExpected = "an object with the single key `Ok` or `Err`";

}  // namespace

Result<Json> read_helper_result(std::string_view stdout_bytes) {
  auto text = platform::decode_utf8_lossy(stdout_bytes);
  auto rest = first_result_line(text);
  if (!rest) return std::unexpected(std::string("Native conversion helper returned no result"));
  // Runs on the raw text, so nesting that is too deep is refused before any value is built.
  VXL_TRY(check_json_depth(*rest));
  Json answer;
  try {
    answer = Json::parse(*rest);
  } catch (const Json::exception& error) {
    return std::unexpected(conversion_files::json_error_text(error));
  }
  // Both {} and {"Ok": 1, "Err": "x"} stop here, so begin() below has exactly one entry to name.
  if (!answer.is_object() || answer.size() != 1) return std::unexpected(shell::invalid_type(answer, kExpected));
  auto entry = answer.begin();
  if (entry.key() == "Ok") return std::move(entry.value());
  if (entry.key() != "Err") return std::unexpected("unknown variant `" + entry.key() + "`, expected `Ok` or `Err`");
  if (!entry.value().is_string()) return std::unexpected(shell::invalid_type(entry.value(), "a string"));
  return std::unexpected(entry.value().get<std::string>());
}

}  // namespace vxl::conversion_helper
