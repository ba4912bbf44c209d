/*
 * Moves SVG text between disk and memory, plain or gzip-compressed. Reading chooses by extension
 * between taking the file whole and inflating it chunk by chunk under a size cap; writing
 * compresses in memory first and then stores the result. The inner helpers return only the bare
 * reason of a failure, and the outer functions add the path and what was being attempted. Files
 * and zlib streams are held by owners that release them on each return.
 */
#include "vector/svg_source.hpp"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/os_error.hpp"
#include "platform/result.hpp"

namespace vxl::vector {

namespace {

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// zlib's own message is preferred as the more exact one; the codes are translated for when it left
// none.
std::string zlib_text(int code, const z_stream& stream) {
  if (stream.msg) return stream.msg;
  switch (code) {
    case Z_MEM_ERROR: return "out of memory";
    case Z_BUF_ERROR: return "unexpected end of the compressed data";
    case Z_DATA_ERROR: return "invalid compressed data";
    default: return "zlib error " + std::to_string(code);
  }
}

Result<std::string> gunzip_file(std::FILE* file) {
  z_stream stream{};
  // 16 + 15: a gzip wrapper only; raw zlib or plain text is not SVGZ.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::unexpected(std::string("out of memory"));
  // Declared after the successful init, so that inflateEnd runs on every later return and not for
  // a stream that was never set up.
  struct End {
    z_stream* s;
    ~End() { inflateEnd(s); }
  } end{&stream};
  std::string out;
  unsigned char in[65536];
  unsigned char chunk[65536];
  int code = Z_OK;
  bool any = false;
  while (code != Z_STREAM_END) {
    auto got = std::fread(in, 1, sizeof in, file);
    if (std::ferror(file)) return std::unexpected(platform::os_error_text(EIO));
    // End of file before the end of the stream: any tells a truncated file from one with no bytes
    // at all.
    if (got == 0)
      return std::unexpected(std::string(any ? "unexpected end of the compressed data" : "the file is empty"));
    any = true;
    stream.next_in = in;
    stream.avail_in = static_cast<uInt>(got);
    // One block of input can expand to many chunks, so inflate is called until the block is used
    // up or the stream ends.
    while (stream.avail_in > 0 && code != Z_STREAM_END) {
      stream.next_out = chunk;
      stream.avail_out = sizeof chunk;
      code = inflate(&stream, Z_NO_FLUSH);
      if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) return std::unexpected(zlib_text(code, stream));
      out.append(reinterpret_cast<char*>(chunk), sizeof chunk - stream.avail_out);
      // Tested after each chunk, so the text passes the cap by at most 64 KiB before the read is
      // given up.
      if (out.size() > kSvgzDecompressedLimit) {
        return std::unexpected("the decompressed document is larger than " +
                               std::to_string(kSvgzDecompressedLimit >> 20) + " MiB");
      }
      // Z_BUF_ERROR means that no progress was possible. It is harmless when input or output space
      // ran out, but with both left another call would change nothing and the loop would not end.
      if (code == Z_BUF_ERROR && stream.avail_in > 0 && stream.avail_out > 0) {
        return std::unexpected(zlib_text(code, stream));
      }
    }
  }
  return out;
}

}  // namespace

Result<std::string> read_file_text(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return std::unexpected(platform::last_os_error_text());
  std::string bytes;
  char chunk[65536];
  while (auto got = std::fread(chunk, 1, sizeof chunk, file.get())) bytes.append(chunk, got);
  // fread returns 0 both at the end and on an error, so only ferror tells a complete file from a
  // broken read.
  if (std::ferror(file.get())) return std::unexpected(platform::os_error_text(EIO));
  return bytes;
}

Result<std::string> read_svg_source(const std::string& path, std::string_view extension) {
  if (extension == "svgz") {
    File file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return std::unexpected("Failed to open SVGZ file " + path + ": " + platform::last_os_error_text());
    auto bytes = gunzip_file(file.get());
    if (!bytes) return std::unexpected("Failed to decompress SVGZ file " + path + ": " + bytes.error());
    return bytes;
  }
  auto bytes = read_file_text(path);
  if (!bytes) return std::unexpected("Failed to read SVG file " + path + ": " + bytes.error());
  return bytes;
}

Result<std::string> gzip_svg(std::string_view bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::unexpected("Failed to compress SVG data: " + zlib_text(Z_MEM_ERROR, stream));
  }
  struct End {
    z_stream* s;
    ~End() { deflateEnd(s); }
  } end{&stream};
  std::string out;
  // deflateBound gives the worst case for this stream, so the output is sized once and never
  // grows; zlib's pointers into it stay valid.
  out.resize(deflateBound(&stream, bytes.size()) + 32);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  // zlib counts in 32 bits: feed and drain in pieces.
  std::size_t in_left = bytes.size();
  int code = Z_OK;
  while (in_left > 0) {
    // At most 1 GiB at a time: an input of 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB.
    auto piece = static_cast<uInt>(std::min<std::size_t>(in_left, 1u << 30));
    stream.avail_in = piece;
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - stream.total_out, 1u << 31));
    code = deflate(&stream, Z_NO_FLUSH);
    if (code != Z_OK) return std::unexpected("Failed to compress SVG data: " + zlib_text(code, stream));
    // Counts only what deflate consumed. next_in has moved on by the same amount, so any rest is
    // offered again in the next round.
    in_left -= piece - stream.avail_in;
  }
  stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - stream.total_out, 1u << 31));
  // Also runs for empty input, which skips the loop and still becomes a valid gzip member.
  // Anything but Z_STREAM_END means that the trailer was not written.
  code = deflate(&stream, Z_FINISH);
  if (code != Z_STREAM_END) return std::unexpected("Failed to finish SVGZ compression: " + zlib_text(code, stream));
  out.resize(stream.total_out);
  return out;
}

Result<void> write_file_bytes(const std::string& path, std::string_view bytes) {
  File file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) return std::unexpected(platform::last_os_error_text());
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    return std::unexpected(platform::last_os_error_text());
  }
  // Closed by hand because a full disk may show only when the buffer is flushed; release()
  // prevents a second close.
  if (std::fclose(file.release()) != 0) return std::unexpected(platform::last_os_error_text());
  return {};
}

Result<void> write_svgz(std::string_view bytes, const std::string& output) {
  // Compression finishes before the output is opened, so its failure leaves an existing file
  // untouched.
  auto compressed = VXL_TRY(gzip_svg(bytes));
  if (auto written = write_file_bytes(output, compressed); !written) {
    return std::unexpected("Failed to write SVGZ file " + output + ": " + written.error());
  }
  return {};
}

}  // namespace vxl::vector
