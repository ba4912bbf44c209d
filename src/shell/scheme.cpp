/*
 * Turns a complete answer into a partial one when the request asks for a byte range. The header is
 * parsed against the total size, and the outcome picks between the whole answer, a 416 and a 206.
 * A memory body is copied down to the slice, while a file body just gets a new offset and length.
 * An open file's descriptor is closed when its owner is destroyed.
 */
#include "shell/scheme.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <charconv>
#include <optional>

namespace vxl::shell {

namespace {

struct Range {
  std::uint64_t first;
  std::uint64_t last;  // inclusive
};

// One range of "bytes=a-b", "bytes=a-" or "bytes=-n"; none for anything else (answered whole).
std::optional<std::optional<Range>> parse_range(std::string_view header, std::uint64_t size) {
  constexpr std::string_view prefix = "bytes=";
  if (!header.starts_with(prefix)) return std::nullopt;
  header.remove_prefix(prefix.size());
  if (header.find(',') != std::string_view::npos) return std::nullopt;
  auto dash = header.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view s, std::uint64_t& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // Digits must fill the whole text: from_chars alone would accept 5x as 5.
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
  };
  std::string_view a = header.substr(0, dash), b = header.substr(dash + 1);
  std::uint64_t first = 0, last = 0;
  if (a.empty()) {
    std::uint64_t suffix = 0;
    if (!number(b, suffix)) return std::nullopt;
    if (suffix == 0 || size == 0) return std::optional<Range>{};
    // Of 1000 bytes, a suffix of 200 gives 800 to 999, and one of 5000 gives the whole 0 to 999.
    first = suffix >= size ? 0 : size - suffix;
    last = size - 1;
  } else {
    if (!number(a, first)) return std::nullopt;
    if (b.empty()) {
      last = size ? size - 1 : 0;
    } else if (!number(b, last) || last < first) {
      return std::nullopt;
    }
    // Checked before the clamp below: with 1000 bytes, 900-5000 becomes 900 to 999, but a start of
    // 1000 has no byte to give.
    if (first >= size) return std::optional<Range>{};
    if (last >= size) last = size - 1;
  }
  return std::optional<Range>{Range{first, last}};
}

}  // namespace

OpenFile::~OpenFile() {
  if (m_fd >= 0) ::close(m_fd);
}

SchemeResponse apply_range(const SchemeRequest& request, SchemeResponse response) {
  if (response.status != 200) return response;
  response.headers.emplace_back("Accept-Ranges", "bytes");
  auto header = request.headers.find("range");
  if (header == request.headers.end()) return response;
  auto size = response.file ? response.file->size : static_cast<std::uint64_t>(response.body.size());
  auto range = parse_range(header->second, size);
  if (!range) return response;
  if (!*range) {
    response.status = 416;
    response.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
    response.body.clear();
    response.file.reset();
    return response;
  }
  auto [first, last] = **range;
  if (response.file) {
    response.file->offset = first;
    response.file->length = last - first + 1;
  } else {
    std::vector<std::uint8_t> slice(response.body.begin() + static_cast<std::ptrdiff_t>(first),
                                    response.body.begin() + static_cast<std::ptrdiff_t>(last + 1));
    response.body = std::move(slice);
  }
  response.status = 206;
  response.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", first, last, size));
  return response;
}

}  // namespace vxl::shell
