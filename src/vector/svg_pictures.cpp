#include "vector/svg_pictures.hpp"

#include <cctype>
#include <cstdint>
#include <optional>

#include "pixel_budget/pixel_budget.hpp"
#include "platform/base64.hpp"
#include "platform/path_names.hpp"
#include "platform/percent_decoding.hpp"
#include "platform/result.hpp"

namespace vxl::vector {

namespace pb = pixel_budget;

namespace {

// Enough Base64 for any header the reader needs (a JPEG's frame header after its metadata).
constexpr std::size_t kHeadChars = 4 * 256 * 1024 / 3;

bool base64_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/' || c == '=';
}

// The first bytes of the Base64 data starting at `at`, white space skipped, up to a whole
// quantum; none when it is not Base64.
std::optional<std::string> base64_head(std::string_view document, std::size_t at) {
  std::string text;
  for (; at < document.size() && text.size() < kHeadChars; ++at) {
    char c = document[at];
    if (std::isspace(static_cast<unsigned char>(c)) != 0) continue;
    if (!base64_char(c)) break;
    text.push_back(c);
  }
  // Cut at the first padding (it ends the data) and to whole quanta.
  if (auto pad = text.find('='); pad != std::string::npos) {
    text.resize(pad);
    while (text.size() % 4 != 0) text.push_back('=');
  } else {
    text.resize(text.size() - text.size() % 4);
  }
  return platform::base64_decode_strict(text);
}

std::optional<pb::PictureSize> data_picture(std::string_view document, std::size_t at) {
  // data:[<type>][;parameters][;base64],<data>
  auto comma = document.find(',', at);
  if (comma == std::string_view::npos || comma - at > 256) return std::nullopt;
  auto meta = document.substr(at, comma - at);
  if (!meta.ends_with(";base64")) return std::nullopt;
  auto head = base64_head(document, comma + 1);
  if (!head) return std::nullopt;
  return pb::picture_size(std::span(reinterpret_cast<const std::uint8_t*>(head->data()), head->size()));
}

// The value of the attribute whose name ends at `at` (href=, xlink:href=), quoted either way.
std::optional<std::string_view> attribute_value(std::string_view document, std::size_t at) {
  while (at < document.size() && std::isspace(static_cast<unsigned char>(document[at])) != 0) ++at;
  if (at >= document.size() || document[at] != '=') return std::nullopt;
  ++at;
  while (at < document.size() && std::isspace(static_cast<unsigned char>(document[at])) != 0) ++at;
  if (at >= document.size() || (document[at] != '"' && document[at] != '\'')) return std::nullopt;
  char quote = document[at];
  auto end = document.find(quote, at + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return document.substr(at + 1, end - at - 1);
}

std::optional<pb::PictureSize> linked_picture(std::string_view reference, std::string_view folder) {
  if (folder.empty() || reference.empty() || reference.starts_with('#') || reference.starts_with('/'))
    return std::nullopt;
  // A scheme (http:, file:, data:) is no file beside the document.
  auto colon = reference.find(':');
  if (colon != std::string_view::npos && reference.find('/') > colon) return std::nullopt;
  auto decoded = platform::percent_decoded_strictly(reference);
  if (!decoded) return std::nullopt;
  return pb::picture_size_of_file(platform::join_path(folder, *decoded));
}

}  // namespace

Result<void> check_svg_pictures(std::string_view document, std::string_view folder, std::string_view name) {
  auto refuse = [&](const pb::PictureSize& size) {
    return std::unexpected(pb::over_budget_sentence(name, size, pb::Where::Inside));
  };
  for (auto at = document.find("data:"); at != std::string_view::npos; at = document.find("data:", at + 5)) {
    if (auto size = data_picture(document, at + 5); size && pb::over_budget(*size)) return refuse(*size);
  }
  for (auto at = document.find("href"); at != std::string_view::npos; at = document.find("href", at + 4)) {
    auto value = attribute_value(document, at + 4);
    if (!value) continue;
    if (auto size = linked_picture(*value, folder); size && pb::over_budget(*size)) return refuse(*size);
  }
  return {};
}

}  // namespace vxl::vector
