#pragma once
// SVG documents as bytes: an SVG file read whole, an SVGZ file decompressed (within a cap, so a
// gzip bomb ends with an error instead of exhausting memory), and SVGZ written as one gzip
// member.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::vector {

// The most an SVGZ file may decompress to: 256 MiB.
inline constexpr std::size_t kSvgzDecompressedLimit = std::size_t{256} << 20;

// `extension` lower-cased; "svgz" is decompressed, anything else read as it is.
[[nodiscard]] Result<std::string> read_svg_source(const std::string& path, std::string_view extension);

// Deflate level 6 in one gzip member without name, comment or extra field, time 0.
[[nodiscard]] Result<std::string> gzip_svg(std::string_view bytes);
[[nodiscard]] Result<void> write_svgz(std::string_view bytes, const std::string& output);

// Writes the bytes at `path`, replacing any file there.
[[nodiscard]] Result<void> write_file_bytes(const std::string& path, std::string_view bytes);
[[nodiscard]] Result<std::string> read_file_text(const std::string& path);

}  // namespace vxl::vector
