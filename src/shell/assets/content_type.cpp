/*
 * Chooses the content type of an asset from its first bytes and falls back to the key's extension.
 * content_type_for tries the signature table in order, then the two-part WEBP test, then the
 * extension table, and the first hit wins. Both tables are constant, so the answer depends on the
 * key and the bytes alone.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "shell/assets/asset_table.hpp"

namespace vxl::assets {

namespace {

struct Signature {
  std::size_t offset;
  // Built from sv literals because some signatures hold zero bytes: as a plain C string "\0asm"
  // would have length 0 and match every file.
  std::string_view magic;
  std::string_view type;
};

using namespace std::string_view_literals;

// Checked before the extension, so a mislabelled codec or image still gets its real type
// (a web view refuses to compile WebAssembly that is not served as application/wasm).
constexpr std::array k_signatures{
    Signature{0, "\0asm"sv, "application/wasm"sv},
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"sv},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"sv},
    Signature{4, "ftyp"sv, "video/mp4"sv},
    Signature{0, "\0\0\1\0"sv, "image/vnd.microsoft.icon"sv},
    Signature{0, "GIF87a"sv, "image/gif"sv},
    Signature{0, "GIF89a"sv, "image/gif"sv},
};

struct Extension {
  std::string_view ext;
  std::string_view type;
};

constexpr std::array k_extensions{
    Extension{"html", "text/html"},
    Extension{"js", "text/javascript"},
    Extension{"mjs", "text/javascript"},
    Extension{"css", "text/css"},
    Extension{"json", "application/json"},
    Extension{"svg", "image/svg+xml"},
    Extension{"webp", "image/webp"},
    Extension{"woff", "font/woff"},
    Extension{"woff2", "font/woff2"},
    Extension{"png", "image/png"},
    Extension{"jpg", "image/jpeg"},
    Extension{"jpeg", "image/jpeg"},
    Extension{"ico", "image/vnd.microsoft.icon"},
    Extension{"mp4", "video/mp4"},
    Extension{"wasm", "application/wasm"},
    Extension{"txt", "text/plain"},
};

bool has_at(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view magic) {
  // Keeps the iterator below in range: "ftyp" at offset 4 needs at least 8 bytes, so a shorter or
  // empty file simply does not match.
  if (bytes.size() < offset + magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), bytes.begin() + offset,
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// RIFF is a container; only its WEBP form is an image we know.
bool is_webp(std::span<const std::uint8_t> bytes) { return has_at(bytes, 0, "RIFF") && has_at(bytes, 8, "WEBP"); }

std::string lower_extension(std::string_view key) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole key. Cutting
  // the directories first means "/v1.2/page" has no extension, while "/img/Logo.PNG" gives "png".
  const std::string_view name = key.substr(key.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

}  // namespace

std::string content_type_for(std::string_view key, std::span<const std::uint8_t> bytes) {
  for (const Signature& s : k_signatures)
    if (has_at(bytes, s.offset, s.magic)) return std::string(s.type);
  if (is_webp(bytes)) return "image/webp";
  const std::string ext = lower_extension(key);
  for (const Extension& e : k_extensions)
    if (e.ext == ext) return std::string(e.type);
  return "application/octet-stream";
}

}  // namespace vxl::assets
