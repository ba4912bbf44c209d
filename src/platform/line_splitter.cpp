#include "platform/line_splitter.hpp"

#include "platform/utf8.hpp"

namespace vxl::platform {

void LineSplitter::feed(std::string_view bytes) {
  // CR and LF never occur inside a multi-byte UTF-8 sequence, so splitting bytes is safe.
  for (char c : bytes) {
    if (c == '\n' || c == '\r') {
      flush();
    } else {
      m_line += c;
    }
  }
}

void LineSplitter::finish() { flush(); }

void LineSplitter::flush() {
  if (m_line.empty()) return;
  std::string decoded = decode_utf8_lossy(m_line);
  m_line.clear();
  std::string_view trimmed = trim_white_space(decoded);
  if (!trimmed.empty() && m_action) m_action(std::string(trimmed));
}

}  // namespace vxl::platform
