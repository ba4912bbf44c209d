#pragma once
// The script every page gets at document start, before any of its own scripts: it defines
// `window.__VXL__` with the window's label, `invoke`, `listen` and the per-process invoke key.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vxl::shell {

std::string bridge_script(std::string_view label, std::string_view invoke_key, bool automation);

// The script that hands one event to a page: `seq` orders it with the page's answers.
std::string event_script(std::uint64_t seq, std::string_view event, std::string_view payload_json);

// The text a page receives as the answer of one call: {"ok": v} or {"err": "text"}, with `seq`.
std::string answer_envelope(std::uint64_t seq, const std::expected<std::string, std::string>& answer_json);

}  // namespace vxl::shell
