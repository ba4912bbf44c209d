/*
 * Gathers FFmpeg's error stream in limited memory and rebuilds a shorter log that decode_log can
 * still read. append feeds each chunk to the raw tail and to a line assembler; every finished line
 * of acceptable length goes through classify, which keeps header lines and overwrites the last
 * progress and size values. log() joins these with the tail, using stream offsets to avoid
 * repeating what the tail already holds.
 */
#include "media/log_collector.hpp"

#include <algorithm>

#include "media/decode_log.hpp"
#include "media/text.hpp"
#include "platform/utf8.hpp"

namespace vxl::media {

BoundedLogCollector::BoundedLogCollector(Limits limits) : limits_(limits) {
  limits_.tail_bytes = std::max<std::size_t>(limits_.tail_bytes, 1);
}

void BoundedLogCollector::append(std::string_view bytes) {
  tail_.append(bytes);
  // Cutting only at twice the limit avoids moving the tail on each call: by default it grows past
  // 512 KiB before it shrinks to 256 KiB.
  if (tail_.size() > 2 * limits_.tail_bytes) tail_.erase(0, tail_.size() - limits_.tail_bytes);
  while (!bytes.empty()) {
    const auto newline = bytes.find('\n');
    const auto piece = bytes.substr(0, newline);
    if (!line_overlong_) {
      // A line can arrive over several calls. Once it is too long its buffer is freed and the
      // remaining pieces are only counted, until the newline resets the flag.
      if (line_.size() + piece.size() > limits_.line_bytes) {
        line_overlong_ = true;
        line_.clear();
        line_.shrink_to_fit();
      } else {
        line_.append(piece);
      }
    }
    total_ += piece.size();
    if (newline == std::string_view::npos) break;
    ++total_;
    finish_line();
    // total_ now counts the newline too, so it is the offset of the next line: after "ab\n" at the
    // start of the stream it is 3.
    line_offset_ = total_;
    bytes.remove_prefix(newline + 1);
  }
}

void BoundedLogCollector::finish_line() {
  if (!line_overlong_) {
    std::string_view line = line_;
    if (line.ends_with('\r')) line.remove_suffix(1);
    classify(line, line_offset_);
  }
  line_.clear();
  line_overlong_ = false;
}

void BoundedLogCollector::keep(std::string_view line, std::uint64_t offset) {
  // A line that does not fit is skipped, yet a shorter one later may still be kept.
  if (kept_size_ + line.size() > limits_.kept_bytes) return;
  kept_size_ += line.size();
  kept_.push_back({offset, std::string(line)});
}

void BoundedLogCollector::classify(std::string_view line, std::uint64_t offset) {
  const auto start = platform::trim_white_space_start(line);
  // "Output #" is matched anywhere in the line because correct_output_pixel_formats searches for
  // it anywhere in the log.
  const bool header = start.starts_with("Input #") || start.starts_with("Output #") ||
                      start.starts_with("Stream mapping:") || start.starts_with("Press [q]") ||
                      start.starts_with("Stream #") || line.find("Output #") != std::string_view::npos ||
                      line.find(": Video:") != std::string_view::npos;
  if (header) {
    keep(line, offset);
  } else if (!duration_seen_ && parse_duration_line(line)) {
    duration_seen_ = true;
    keep(line, offset);
  }

  if (parse_audio_size_line(line)) last_audio_size_ = Kept{offset, std::string(line)};
  // Progress values are read from pieces cut at carriage returns too.
  for (auto piece : text::split(line, '\r')) {
    piece = platform::trim_white_space(piece);
    for (auto [key, slot] : {std::pair{std::string_view("out_time_us="), &last_out_time_us_},
                             std::pair{std::string_view("out_time="), &last_out_time_},
                             std::pair{std::string_view("frame="), &last_frame_}}) {
      if (!piece.starts_with(key)) continue;
      const auto value = piece.substr(key.size());
      // Same rule as last_progress_value, so a later "N/A" does not replace a usable value. The
      // piece is stored with its key so that the parser can find it again.
      if (!value.empty() && value != "N/A") *slot = Kept{offset, std::string(piece)};
    }
  }
}

std::string BoundedLogCollector::log() const {
  if (!dropped_anything()) return platform::decode_utf8_lossy(tail_);

  // Start the tail at a line start, so that no fragment of a dropped line is read as a marker.
  std::string_view tail = tail_;
  // Offset of the tail's first byte: 1000 bytes seen with 300 in the tail gives 700. Skipping a
  // fragment moves it forward by the same amount.
  std::uint64_t tail_offset = total_ - tail_.size();
  if (const auto newline = tail.find('\n'); newline != std::string_view::npos) {
    tail.remove_prefix(newline + 1);
    tail_offset += newline + 1;
  }

  std::string out;
  for (const auto& k : kept_) {
    // kept_ is in stream order, so the first line inside the tail ends the copying; the tail
    // itself supplies the rest.
    if (k.offset >= tail_offset) break;
    out.append(k.text).push_back('\n');
  }
  std::vector<const Kept*> remembered;
  for (const auto* slot : {&last_out_time_us_, &last_out_time_, &last_frame_, &last_audio_size_})
    if (*slot && (*slot)->offset < tail_offset) remembered.push_back(&**slot);
  std::sort(remembered.begin(), remembered.end(), [](const Kept* a, const Kept* b) { return a->offset < b->offset; });
  for (const auto* k : remembered) out.append(k->text).push_back('\n');
  out.append(tail);
  return platform::decode_utf8_lossy(out);
}

void HeaderCollector::append(std::string_view bytes) {
  if (overflow_) return;
  // Filling the limit exactly is accepted. After an overflow text() is empty, and overflowed()
  // tells that apart from a run that wrote nothing.
  if (kept_.size() + bytes.size() > limit_) {
    overflow_ = true;
    kept_.clear();
    kept_.shrink_to_fit();
    return;
  }
  kept_.append(bytes);
}

std::string HeaderCollector::text() const { return platform::decode_utf8_lossy(kept_); }

}  // namespace vxl::media
