#include "platform/line_splitter.hpp"

#include "platform/utf8.hpp"

namespace vxl::platform {

void LineSplitter::feed(std::string_view bytes) {
  // CR and LF never occur inside a multi-byte UTF-8 sequence, so splitting bytes is safe.
  for (char c : bytes) {
    if (c == '\n' || c == '\r') {
      flush();
    } else if (m_line.size() < kMaxLineBytes) {
      m_line += c;
    } else {
      m_cut = true;
    }
  }
}

void LineSplitter::finish() { flush(); }

void LineSplitter::flush() {
  if (m_line.empty()) return;
  // A cut line ends where its last whole character does.
  if (m_cut)
    while (!m_line.empty() && (static_cast<unsigned char>(m_line.back()) & 0xC0) == 0x80) m_line.pop_back();
  if (m_cut && !m_line.empty() && static_cast<unsigned char>(m_line.back()) >= 0xC0) m_line.pop_back();
  std::string decoded = decode_utf8_lossy(m_line);
  if (m_cut) decoded += "\u2026";
  m_line.clear();
  m_cut = false;
  std::string_view trimmed = trim_white_space(decoded);
  if (!trimmed.empty() && m_action) m_action(std::string(trimmed));
}

}  // namespace vxl::platform
