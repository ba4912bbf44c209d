#pragma once
// The transparency-keeping rewrite that every FFmpeg argument list passes before it runs:
// libvpx decoders in front of each WebM/Matroska input whose VP8/VP9 streams carry alpha (the
// choice cached per file and FFmpeg program), then the AVIF rewrite when the first input or the
// output is AVIF. Blocking: it may run FFmpeg to read source headers.
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "media/tool_runner.hpp"
#include "media/vpx_decoder.hpp"
#include "platform/result.hpp"

namespace vxl::media {

// Reads the source headers of input with program (read_ffmpeg_source_headers in production).
using SourceHeaderReader = std::function<Result<std::string>(std::string_view program, std::string_view input)>;

// One WebM/Matroska input as seen through one FFmpeg program. Paths are compared as written.
struct WebmDecoderKey {
  std::string program;
  std::string input;
  std::uint64_t input_size = 0;
  std::int64_t input_mtime_ns = 0;
  std::optional<std::int64_t> program_mtime_ns;  // none for a bare name found through PATH
  bool operator==(const WebmDecoderKey&) const = default;
};

struct WebmDecoderKeyHash {
  std::size_t operator()(const WebmDecoderKey& key) const;
};

// Process-wide, at most 64 entries: a full map is cleared whole before the next insertion. Its
// lock is held only for a lookup or an insertion, never while FFmpeg runs. An operation that
// fails inside the lock leaves the cache unusable for the rest of the process, so a half-done
// insertion is never read.
class WebmDecoderCache {
 public:
  static constexpr std::size_t capacity = 64;
  static WebmDecoderCache& instance();

  [[nodiscard]] Result<std::optional<std::vector<DecoderOverride>>> find(const WebmDecoderKey& key);
  [[nodiscard]] Result<void> insert(const WebmDecoderKey& key, std::vector<DecoderOverride> pairs);
  std::size_t size();
  void mark_unusable();  // what a failure inside the lock does; tests reach that state with it

 private:
  std::mutex mutex_;
  std::unordered_map<WebmDecoderKey, std::vector<DecoderOverride>, WebmDecoderKeyHash> map_;
  bool unusable_ = false;
};

[[nodiscard]] Result<std::vector<std::string>> rewrite_ffmpeg_alpha_args(
    std::string_view program, const std::vector<std::string>& args, const SourceHeaderReader& read_headers,
    WebmDecoderCache& cache = WebmDecoderCache::instance());

// The blocking-pool body used by the tool runner for every "ffmpeg" run: source headers are read
// through runner with the same program that is then started.
[[nodiscard]] Result<std::vector<std::string>> alpha_args_blocking(std::string program, std::vector<std::string> args,
                                                                   const ToolRunner& runner);

}  // namespace vxl::media
