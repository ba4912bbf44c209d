#include "shell/bridge_script.hpp"

#include <cstdint>
#include <expected>

#include "shell/json.hpp"

namespace vxl::shell {

namespace {

// Answers and events of one web view carry one growing sequence number. The page applies them
// in that order, so an event queued before an answer is seen before the answer even if the web
// process happened to receive them the other way round. A number that never arrives (an event
// sent while the page was being replaced) is skipped after a short wait.
constexpr std::string_view kScript = R"JS((() => {
  if (window.__VXL__ || window !== window.top) return;
  const label = __VXL_LABEL__;
  const key = __VXL_KEY__;
  const automation = __VXL_AUTOMATION__;
  const post = window.webkit.messageHandlers.vxl;
  const handlers = new Map();
  const waiting = new Map();
  let next = 1;
  let gapTimer = 0;
  const run = (fn) => { try { fn(); } catch (error) { console.error(error); } };
  const flush = () => {
    while (waiting.has(next)) {
      const fn = waiting.get(next);
      waiting.delete(next);
      next += 1;
      run(fn);
    }
    if (waiting.size > 0 && !gapTimer) {
      gapTimer = setTimeout(() => {
        gapTimer = 0;
        if (waiting.size > 0) { next = Math.min(...waiting.keys()); flush(); }
      }, 250);
    }
  };
  const arrive = (seq, fn) => {
    if (typeof seq !== 'number' || seq < next) { run(fn); return; }
    waiting.set(seq, fn);
    flush();
  };
  const bridge = {
    label,
    automation,
    invokeKey: key,
    invoke(cmd, args) {
      const message = JSON.stringify({ key, cmd: String(cmd), args: args === undefined ? {} : args });
      return post.postMessage(message).then((text) => new Promise((resolve, reject) => {
        const answer = JSON.parse(text);
        arrive(answer.seq, () => ('ok' in answer ? resolve(answer.ok) : reject(answer.err)));
      }));
    },
    listen(event, handler) {
      const name = String(event);
      let set = handlers.get(name);
      if (!set) { set = new Set(); handlers.set(name, set); }
      const entry = (payload) => handler(payload);
      set.add(entry);
      return () => { set.delete(entry); };
    },
    _event(seq, event, payload) {
      arrive(seq, () => {
        const set = handlers.get(event);
        if (!set) return;
        for (const entry of [...set]) run(() => entry(payload));
      });
    },
  };
  Object.defineProperty(window, '__VXL__', { value: Object.freeze(bridge), writable: false, configurable: false });
})();
)JS";

void replace(std::string& text, std::string_view token, const std::string& value) {
  auto at = text.find(token);
  if (at != std::string::npos) text.replace(at, token.size(), value);
}

}  // namespace

std::string bridge_script(std::string_view label, std::string_view invoke_key, bool automation) {
  std::string script(kScript);
  replace(script, "__VXL_LABEL__", Json(std::string(label)).dump());
  replace(script, "__VXL_KEY__", Json(std::string(invoke_key)).dump());
  replace(script, "__VXL_AUTOMATION__", automation ? "true" : "false");
  return script;
}

std::string event_script(std::uint64_t seq, std::string_view event, std::string_view payload_json) {
  std::string out = "window.__VXL__ && window.__VXL__._event(";
  out += std::to_string(seq);
  out += ',';
  out += Json(std::string(event)).dump();
  out += ',';
  out += payload_json;
  out += ");";
  return out;
}

std::string answer_envelope(std::uint64_t seq, const std::expected<std::string, std::string>& answer_json) {
  std::string out = "{\"seq\":" + std::to_string(seq) + ",";
  if (answer_json) {
    out += "\"ok\":" + *answer_json + "}";
  } else {
    out += "\"err\":" + Json(answer_json.error()).dump() + "}";
  }
  return out;
}

}  // namespace vxl::shell
