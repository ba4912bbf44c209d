/*
 * Turns each file into a checked Brotli stream, with worker threads drawing file indexes from one
 * shared counter. A worker writes only the result slot of the index it drew, so the results need
 * no lock and keep the file order whatever the timing. Errors wait in their slots until the
 * workers have joined, and then the first one in file order is returned.
 */
#include "compress.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "shell/assets/asset_table.hpp"
#include "platform/result.hpp"

namespace vxl::assetgen {

namespace {

// Text mode tunes Brotli's context modelling for UTF-8; it changes the size, never the bytes.
BrotliEncoderMode mode_for(const DistFile& file) {
  const auto type =
      assets::content_type_for(file.key, {reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size()});
  const bool text = type.starts_with("text/") || type == "application/json" || type == "image/svg+xml";
  return text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
}

Result<std::string> compress(const DistFile& file, int quality) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(file.bytes.data());
  // Serves first as the buffer's capacity; the encoder then overwrites it with the stream's real
  // length, to which the buffer is cut.
  std::size_t size = BrotliEncoderMaxCompressedSize(file.bytes.size());
  if (size == 0) return std::unexpected(fmt::format("{} is too large to compress", file.key));
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, k_window_bits, mode_for(file), file.bytes.size(), in, &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return std::unexpected(fmt::format("Brotli could not compress {}", file.key));
  out.resize(size);

  std::string back(file.bytes.size() + 1, '\0');  // one spare byte catches an overlong stream
  std::size_t back_size = back.size();
  // back_size becomes the decoded length, so the comparison also catches a stream that decodes to
  // too few bytes.
  if (BrotliDecoderDecompress(out.size(), reinterpret_cast<const std::uint8_t*>(out.data()), &back_size,
                              reinterpret_cast<std::uint8_t*>(back.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      std::string_view(back.data(), back_size) != file.bytes)
    return std::unexpected(fmt::format("the Brotli stream of {} does not decode to the file", file.key));
  return out;
}

}  // namespace

Result<std::vector<std::string>> compress_all(std::span<const DistFile> files, int quality, unsigned threads) {
  std::vector<Result<std::string>> results(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) results[i] = compress(files[i], quality);
  };
  {
    // Leaving this scope joins the threads, so the results are complete before they are read
    // below.
    std::vector<std::jthread> workers;
    // No more workers than files, but at least one: 8 threads for 3 files give 3 workers, and 0
    // threads give 1.
    const auto count = std::max<std::size_t>(std::min<std::size_t>(threads, files.size()), 1);
    for (std::size_t i = 0; i < count; ++i) workers.emplace_back(work);
  }

  std::vector<std::string> streams;
  streams.reserve(files.size());
  for (auto& result : results) {
    if (!result) return std::unexpected(result.error());
    streams.push_back(std::move(*result));
  }
  return streams;
}

}  // namespace vxl::assetgen
