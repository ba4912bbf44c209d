#pragma once
// Collects the standard error of a long FFmpeg decode in bounded memory. A full decode of a long
// or damaged file can write gigabytes of warnings and progress reports; the probe needs only the
// header lines, the last progress values and the closing size line, plus the end of the log for
// its error messages. So the collector keeps:
//   - every line that the decode-log parser reads in the header: section openers and closers
//     ("Input #", "Output #", "Stream mapping:", "Press [q]"), every "Stream #" line, every line
//     holding ": Video:" or "Output #", and the first line with a readable "Duration:";
//   - the last readable value of each progress key and the last readable "audio:" size line;
//   - the last tail_bytes bytes verbatim;
// and drops the middle. When nothing had to be dropped, log() is exactly the whole output.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/tool_runner.hpp"

namespace vxl::media {

class BoundedLogCollector final : public OutputSink {
 public:
  struct Limits {
    std::size_t tail_bytes = 256 * 1024;       // at least the 4000 characters an error quotes
    std::size_t kept_bytes = 4 * 1024 * 1024;  // header lines beyond this are dropped too
    std::size_t line_bytes = 1024 * 1024;      // a longer line is never kept as a header line
  };

  BoundedLogCollector() : BoundedLogCollector(Limits{}) {}
  explicit BoundedLogCollector(Limits limits);

  void append(std::string_view bytes) override;

  // The log for the parser and the error messages, decoded as UTF-8 with U+FFFD for invalid
  // sequences: the kept lines, the remembered last values, then the tail from a line start.
  std::string log() const;

  std::uint64_t total_bytes() const { return total_; }
  // Whether anything of the output is missing from log().
  bool dropped_anything() const { return total_ > tail_.size(); }

 private:
  struct Kept {
    std::uint64_t offset;
    std::string text;
  };

  void finish_line();
  void classify(std::string_view line, std::uint64_t offset);
  void keep(std::string_view line, std::uint64_t offset);

  Limits limits_;
  std::uint64_t total_ = 0;
  std::string tail_;  // the last bytes; trimmed to limits_.tail_bytes in amortised steps
  std::string line_;  // the line being assembled (up to limits_.line_bytes)
  std::uint64_t line_offset_ = 0;
  bool line_overlong_ = false;
  std::vector<Kept> kept_;
  std::size_t kept_size_ = 0;
  bool duration_seen_ = false;
  std::optional<Kept> last_out_time_us_, last_out_time_, last_frame_, last_audio_size_;
};

// The source-header read's collector: keeps at most limit bytes; once more arrive in total, the
// whole output is refused, but the pipe is still drained so FFmpeg never blocks on it.
class HeaderCollector final : public OutputSink {
 public:
  explicit HeaderCollector(std::size_t limit = 1024 * 1024) : limit_(limit) {}
  void append(std::string_view bytes) override;
  bool overflowed() const { return overflow_; }
  // The kept bytes decoded as UTF-8 with U+FFFD in place of invalid sequences.
  std::string text() const;

 private:
  std::size_t limit_;
  std::string kept_;
  bool overflow_ = false;
};

}  // namespace vxl::media
