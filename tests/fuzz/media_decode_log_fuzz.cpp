// libFuzzer target: a whole FFmpeg log through the decode-log parser, the JSON writer (whose
// output must always parse as JSON) and the bounded log collector (which must give back a small
// log exactly and parse a large one the same way).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "media/decode_log.hpp"
#include "media/log_collector.hpp"
#include "media/probe_result.hpp"
#include "media/text.hpp"
#include "platform/utf8.hpp"

using namespace vxl::media;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  const bool decoded = size > 0 && (data[0] & 1);
  auto record = parse_ffmpeg_decode_log(log, decoded);
  if (record.audioStreams != record.audioStreamDetails.size() || record.audioStreams != record.audioCodecs.size() ||
      record.videoStreams != record.videoStreamDetails.size() || record.videoStreams != record.videoCodecs.size() ||
      record.decodeSucceeded != decoded)
    std::abort();
  const auto json = media_probe_result_to_json(std::move(record));
  if (!nlohmann::json::accept(json)) std::abort();

  BoundedLogCollector whole;
  whole.append(log);
  if (whole.log() != vxl::platform::decode_utf8_lossy(log)) std::abort();

  // Tiny limits force the dropping path on small inputs; the parser must still survive it.
  BoundedLogCollector::Limits tiny;
  tiny.tail_bytes = 16, tiny.kept_bytes = 256, tiny.line_bytes = 64;
  BoundedLogCollector bounded(tiny);
  for (std::size_t i = 0; i < size; i += 7) bounded.append(log.substr(i, 7));
  (void)parse_ffmpeg_decode_log(bounded.log(), true);
  return 0;
}
