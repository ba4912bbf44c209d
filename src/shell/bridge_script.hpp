#pragma once
// The script every page gets at document start, before any of its own scripts: it defines
// `window.__VXL__` with the window's label, `invoke`, `listen` and the per-process invoke key.
// Everything between the page and the program travels as text: a call is posted as
// "<id>\n<message>", and its answer and every event reach the page as short scripts carrying
// JSON texts.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include "platform/result.hpp"

namespace vxl::shell {

std::string bridge_script(std::string_view label, std::string_view invoke_key, bool automation);

// A JavaScript string literal holding `text` (invalid UTF-8 becomes U+FFFD), safe anywhere in a
// script: besides JSON's escapes, U+2028, U+2029 and "</" are escaped.
std::string script_string(std::string_view text);

// The script that hands one event to a page: `seq` orders it with the page's answers.
std::string event_script(std::uint64_t seq, std::string_view event, std::string_view payload_json);

// The text of one answer: {"ok": v} or {"err": "text"}.
std::string answer_envelope(const Result<std::string>& answer_json);

// The script that settles the page's call `id` with its answer `envelope`; `seq` orders it with
// the page's events.
std::string answer_script(std::uint64_t seq, std::string_view id, std::string_view envelope);

inline constexpr std::size_t kMaxCallIdBytes = 64;

// One call as the page posts it: the id its answer goes back to and the bridge message.
struct PostedCall {
  std::string id;
  std::string_view message;  // a view into the posted text
};

// None when the text does not begin with a call id the page script makes (lower-case letters,
// digits and '-', at most kMaxCallIdBytes) and a line break: nothing could be answered.
std::optional<PostedCall> read_posted_call(std::string_view posted);

}  // namespace vxl::shell
