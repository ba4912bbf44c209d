#pragma once
// Splits a byte stream into lines as it arrives. CR and LF both end a line, so each
// carriage-return progress update of a tool is a line of its own. A line is decoded only once
// it is whole, so a character whose bytes arrive in two reads decodes as that character.
// Lines blank after trimming White_Space are dropped. A line longer than kMaxLineBytes keeps
// its start and ends in "…": a tool that writes without line ends cannot grow it without bound.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vxl::platform {

class LineSplitter {
 public:
  using LineAction = std::function<void(std::string line)>;
  static constexpr std::size_t kMaxLineBytes = 16 * 1024;
  explicit LineSplitter(LineAction action) : m_action(std::move(action)) {}

  void feed(std::string_view bytes);
  // The last line, when the stream did not end with a line end.
  void finish();

 private:
  void flush();

  LineAction m_action;
  std::string m_line;  // bytes of the line so far
  bool m_cut = false;  // bytes past kMaxLineBytes were dropped
};

}  // namespace vxl::platform
