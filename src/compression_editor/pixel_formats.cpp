#include "compression_editor/pixel_formats.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "compression_editor/preview_args.hpp"
#include "platform/utf8.hpp"
#include "platform/result.hpp"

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

Result<EncoderPixelFormats> EncoderPixelFormatCache::formats(PreviewJob& job, const std::string& program) {
  std::string key = encoder_tool_key(program);
  std::lock_guard lock(m_mutex);
  if (auto found = m_entries.find(key); found != m_entries.end()) return found->second;
  // One encoder after the other: the first run that fails (a program that does not start, a
  // run past the time limit) ends the call, so a hanging FFmpeg costs one limit, not 27.
  EncoderPixelFormats formats;
  for (auto encoder : kPixelFormatEncoders) {
    auto run =
        VXL_TRY(run_preview_tool(job, program, {"-nostdin", "-hide_banner", "-h", "encoder=" + std::string(encoder)}));
    std::string help = platform::decode_utf8_lossy(run.out) + "\n" + platform::decode_utf8_lossy(run.err);
    formats[std::string(encoder)] = parse_pixel_formats(help);
  }
  if (m_entries.size() >= capacity) m_entries.clear();
  m_entries[key] = formats;
  return formats;
}

}  // namespace vxl::compression_editor
