/*
 * Runs the pipeline from the folder's files to the written sources. Reading comes first because
 * the digest needs the file contents, and a matching digest returns before the costly steps. From
 * there on files, keys and streams share one numbering, which the index refers to. Nothing is
 * written until all the sources have been built in memory, so a failure before that leaves the
 * output folder as it was.
 */
#include "generator.hpp"

#include <fmt/format.h>
#include <fmt/std.h>

#include "cache.hpp"
#include "compress.hpp"
#include "csp.hpp"
#include "dist.hpp"
#include "emit.hpp"
#include "perfect_hash_builder.hpp"
#include "platform/result.hpp"

namespace vxl::assetgen {

namespace fs = std::filesystem;

Result<Report> generate(const GeneratorOptions& options) {
  // The assembler file names the blob by its absolute path, so the digest must see that path.
  const fs::path out = fs::absolute(options.out).lexically_normal();
  const fs::path bin = out / "assets.bin";
  const fs::path assembly = out / "assets.S";
  const fs::path table = out / "assets.cpp";
  const fs::path digest_file = out / "assets.digest";

  const auto files = VXL_TRY(read_dist(options.dist));
  // On Linux this path is the running program itself, whose bytes go into the digest as the
  // generator field.
  const std::string digest = input_digest(files, options.quality, options.function, out, read_text("/proc/self/exe"));
  std::error_code ec;
  // The outputs are checked for existence, not for content. A missing digest file reads as empty
  // text, which never equals the 64 hex digits of a SHA-256.
  if (fs::exists(bin, ec) && fs::exists(assembly, ec) && fs::exists(table, ec) && read_text(digest_file) == digest)
    return Report{.outcome = Outcome::Unchanged, .files = files.size()};

  std::vector<std::string> script_hashes;
  std::vector<std::string> keys;
  for (const DistFile& file : files) {
    keys.push_back(file.key);
    if (is_script(file.key)) script_hashes.push_back(csp_hash(file.bytes));
  }
  const auto streams = VXL_TRY(compress_all(files, options.quality, options.jobs));
  const auto index = VXL_TRY(build_perfect_hash(keys));
  const auto sources = VXL_TRY(generate_sources(
      {.files = files, .streams = streams, .index = index, .script_hashes = script_hashes}, options.function, bin));

  fs::create_directories(out, ec);
  if (ec) return std::unexpected(fmt::format("cannot make {}: {}", out, ec.message()));
  VXL_TRY(write_if_changed(bin, sources.blob));
  VXL_TRY(write_if_changed(assembly, sources.assembly));
  VXL_TRY(write_if_changed(table, sources.table_cpp));
  // Last, so a run that fails halfway is redone in full next time.
  VXL_TRY(write_if_changed(digest_file, digest));

  Report report{.outcome = Outcome::Written, .files = files.size(), .script_hashes = script_hashes.size()};
  for (std::size_t i = 0; i < files.size(); ++i) {
    report.plain_bytes += files[i].bytes.size();
    report.compressed_bytes += streams[i].size();
  }
  return report;
}

}  // namespace vxl::assetgen
