/*
 * Turns one request text into one result line for the helper child, both when it is started for a
 * single conversion and when a resident helper forks it. The text is checked for depth, parsed,
 * and passed by its "kind" to the vector or the comic converter. Failures return as sentences,
 * which the response line carries under "Err" in place of "Ok". Nothing is kept between calls.
 */
#include "conversion_helper/helper_request.hpp"

#include <exception>
#include <vector>

#include "conversion_files/json_error_text.hpp"
#include "conversion_files/path_rules.hpp"
#include "conversion_files/random_names.hpp"
#include "platform/path_names.hpp"
#include "shell/command.hpp"
#include "shell/json_limits.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_helper {

namespace {

// A field that is absent or of another type counts as missing.
const std::string* text_field(const Json& request, const char* key) {
  if (!request.is_object()) return nullptr;
  auto it = request.find(key);
  // The answer points into `request`, so it holds only while that value lives unchanged.
  if (it == request.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// No "args", or null, gives nullopt, while [] gives an empty list, so the converter can tell them
// apart. One item that is not a string refuses the whole list.
Result<std::optional<std::vector<std::string>>> vector_options(const Json& request) {
  auto it = request.find("args");
  if (it == request.end() || it->is_null()) return std::nullopt;
  if (!it->is_array()) return std::unexpected(shell::invalid_type(*it, "a sequence"));
  std::vector<std::string> options;
  for (const auto& item : *it) {
    if (!item.is_string()) return std::unexpected(shell::invalid_type(item, "a string"));
    options.push_back(item.get<std::string>());
  }
  return options;
}

Result<Json> perform_vector(const Json& request, const std::string& input, const HelperConverters& converters) {
  const auto* output = text_field(request, "output");
  if (!output) return std::unexpected(std::string("Missing output path"));
  const auto* format = text_field(request, "format");
  if (!format) return std::unexpected(std::string("Missing output format"));
  auto options = VXL_TRY(vector_options(request));
  VXL_TRY(converters.vector(input, *output, *format, options));
  // There is nothing to report but success, so the line reads {"Ok":null}.
  return Json(nullptr);
}

Result<Json> perform_comic(const Json& request, const std::string& input, const HelperConverters& converters,
                           const std::string& temp_dir) {
  const auto* format = text_field(request, "format");
  if (!format) return std::unexpected(std::string("Missing comic format"));
  if (*format != "cbz" && *format != "cbt") return std::unexpected(std::string("Unsupported native comic output"));
  // The parent takes the archive only under this prefix and directly in the helper folder, then
  // renames it out before that folder is removed.
  auto output = platform::join_path(
      temp_dir, std::string(conversion_files::kOwnedPrefix) + conversion_files::random_uuid() + "." + *format);
  auto pages = VXL_TRY(converters.comic(input, output, *format));
  Json result = Json::object();
  result["pages"] = pages;
  result["tempFilePath"] = output;
  return result;
}

}  // namespace

Result<Json> perform_helper_request(const std::optional<std::string>& request_text, const HelperConverters& converters,
                                    const std::string& temp_dir) {
  if (!request_text) return std::unexpected(std::string("Missing helper request"));
  // Runs on the raw text, so a request nested too deeply is refused before the parser builds it.
  VXL_TRY(check_json_depth(*request_text));
  Json request;
  try {
    request = Json::parse(*request_text);
  } catch (const Json::exception& error) {
    return std::unexpected(conversion_files::json_error_text(error));
  }
  // The input comes first, whatever the kind.
  const auto* input = text_field(request, "input");
  if (!input) return std::unexpected(std::string("Missing input path"));
  const auto* kind = text_field(request, "kind");
  try {
    if (kind && *kind == "vector") return perform_vector(request, *input, converters);
    if (kind && *kind == "comic") return perform_comic(request, *input, converters, temp_dir);
  } catch (const std::exception& error) {
    // A converter that throws still gets its sentence to the parent.
    return std::unexpected(std::string(error.what()));
  }
  // Also reached when "kind" is absent or not a string.
  return std::unexpected(std::string("Unknown native conversion helper"));
}

std::string helper_response_line(const Result<Json>& outcome) {
  Json body = Json::object();
  if (outcome)
    body["Ok"] = *outcome;
  else
    body["Err"] = outcome.error();
  // The dump escapes line breaks inside texts, so the only raw one ends the line. Invalid UTF-8,
  // as a file name in an error may hold, is replaced instead of throwing.
  return std::string(kResultPrefix) + body.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace vxl::conversion_helper
