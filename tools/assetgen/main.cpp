// vxl_assetgen: turns a built front-end folder into the sources of an embedded asset table.
//
//   vxl_assetgen --dist <folder> --out <folder> --function <qualified name>
//                [--quality <0-11>] [--jobs <threads>]
//
// Writes assets.bin, assets.S and assets.cpp into the output folder, and assets.digest, by
// which a later run with the same inputs leaves everything as it is.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <thread>

#include "generator.hpp"
#include "platform/result.hpp"

using vxl::assetgen::GeneratorOptions;

namespace {

std::optional<int> parse_int(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

vxl::Result<GeneratorOptions> parse_options(int argc, char** argv) {
  GeneratorOptions options;
  options.jobs = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 1; i < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) return std::unexpected(fmt::format("{} needs a value", flag));
    const std::string_view value = argv[i + 1];
    if (flag == "--dist") {
      options.dist = value;
    } else if (flag == "--out") {
      options.out = value;
    } else if (flag == "--function") {
      options.function = value;
    } else if (flag == "--quality") {
      auto quality = parse_int(value);
      if (!quality || *quality < 0 || *quality > 11)
        return std::unexpected(fmt::format("the quality must be 0 to 11, not \"{}\"", value));
      options.quality = *quality;
    } else if (flag == "--jobs") {
      auto jobs = parse_int(value);
      if (!jobs || *jobs < 1) return std::unexpected(fmt::format("the jobs must be at least 1, not \"{}\"", value));
      options.jobs = static_cast<unsigned>(*jobs);
    } else {
      return std::unexpected(fmt::format("unknown option {}", flag));
    }
  }
  if (options.dist.empty() || options.out.empty() || options.function.empty())
    return std::unexpected("--dist, --out and --function are required");
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    fmt::print(stderr, "vxl_assetgen: {}\n", options.error());
    return 2;
  }
  auto report = vxl::assetgen::generate(*options);
  if (!report) {
    fmt::print(stderr, "vxl_assetgen: {}\n", report.error());
    return 1;
  }
  if (report->outcome == vxl::assetgen::Outcome::Unchanged)
    fmt::print("vxl_assetgen: {} files unchanged\n", report->files);
  else
    fmt::print("vxl_assetgen: {} files, {} bytes as {} compressed, {} script hashes\n", report->files,
               report->plain_bytes, report->compressed_bytes, report->script_hashes);
  return 0;
}
