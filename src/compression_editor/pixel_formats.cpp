#include "compression_editor/pixel_formats.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <atomic>
#include <thread>
#include <vector>

#include "compression_editor/preview_args.hpp"
#include "platform/utf8.hpp"

namespace vxl::compression_editor {

std::string encoder_tool_key(const std::string& program) {
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) return program + ":-:-";
  auto mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return fmt::format("{}:{}:{}", program, static_cast<unsigned long long>(st.st_size), mtime_ns);
}

EncoderPixelFormatCache& EncoderPixelFormatCache::instance() {
  static auto* cache = new EncoderPixelFormatCache;
  return *cache;
}

std::size_t EncoderPixelFormatCache::size() {
  std::lock_guard lock(m_mutex);
  return m_entries.size();
}

std::expected<EncoderPixelFormats, std::string> EncoderPixelFormatCache::formats(PreviewJob& job,
                                                                                 const std::string& program) {
  std::string key = encoder_tool_key(program);
  std::lock_guard lock(m_mutex);
  if (auto found = m_entries.find(key); found != m_entries.end()) return found->second;
  // Each answer is a separate FFmpeg start (a few hundred milliseconds of library loading):
  // a handful run at once, and the first failure in encoder order fails the call.
  constexpr std::size_t kAtOnce = 6;
  std::vector<std::expected<PreviewRunOutput, std::string>> runs(kPixelFormatEncoders.size(),
                                                                 std::unexpected(std::string()));
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> probes;
    for (std::size_t i = 0; i < kAtOnce; ++i)
      probes.emplace_back([&] {
        for (std::size_t at = next++; at < kPixelFormatEncoders.size(); at = next++)
          runs[at] = run_preview_tool(
              job, program, {"-nostdin", "-hide_banner", "-h", "encoder=" + std::string(kPixelFormatEncoders[at])});
      });
  }
  EncoderPixelFormats formats;
  for (std::size_t at = 0; at < runs.size(); ++at) {
    if (!runs[at]) return std::unexpected(runs[at].error());
    std::string help = platform::decode_utf8_lossy(runs[at]->out) + "\n" + platform::decode_utf8_lossy(runs[at]->err);
    formats[std::string(kPixelFormatEncoders[at])] = parse_pixel_formats(help);
  }
  if (m_entries.size() >= capacity) m_entries.clear();
  m_entries[key] = formats;
  return formats;
}

}  // namespace vxl::compression_editor
