#include "shell/bridge_script.hpp"

#include <cstdint>
#include <expected>

#include "shell/json.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

// Answers and events of one web view carry one growing sequence number. The page applies them
// in that order, so an event queued before an answer is seen before the answer even if the web
// process happened to receive them the other way round. A number that never arrives (an event
// sent while the page was being replaced) is skipped after a short wait.
//
// A call is posted as text, "<id>\n<message>", and settled later by the program evaluating
// `_answer(seq, id, text)`; the id is unique to this page (a random part and a count), so an
// answer meant for an earlier page never settles a call of this one. Answers and events arrive
// as JSON texts, parsed here.
constexpr std::string_view kScript = R"JS((() => {
  if (window.__VXL__ || window !== window.top) return;
  const label = __VXL_LABEL__;
  const key = __VXL_KEY__;
  const automation = __VXL_AUTOMATION__;
  const post = window.webkit.messageHandlers.vxl;
  const handlers = new Map();
  const waiting = new Map();
  const pending = new Map();
  const page = Array.from(crypto.getRandomValues(new Uint32Array(2)), (n) => n.toString(36)).join('');
  let calls = 0;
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
      calls += 1;
      const id = page + '-' + calls;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        try {
          post.postMessage(id + '\n' + message);
        } catch (error) {
          pending.delete(id);
          reject(String(error?.message ?? error));
        }
      });
    },
    listen(event, handler) {
      const name = String(event);
      let set = handlers.get(name);
      if (!set) { set = new Set(); handlers.set(name, set); }
      const entry = (payload) => handler(payload);
      set.add(entry);
      return () => { set.delete(entry); };
    },
    _answer(seq, id, text) {
      arrive(seq, () => {
        const call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        const answer = JSON.parse(text);
        if ('ok' in answer) call.resolve(answer.ok);
        else call.reject(answer.err);
      });
    },
    _event(seq, event, text) {
      arrive(seq, () => {
        const set = handlers.get(event);
        if (!set) return;
        const payload = JSON.parse(text);
        for (const entry of [...set]) run(() => entry(payload));
      });
    },
  };
  Object.defineProperty(window, '__VXL__', { value: Object.freeze(bridge), writable: false, configurable: false });
})();
)JS";

// The ids the page script makes: a random part and a count.
bool valid_call_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxCallIdBytes) return false;
  for (char c : id) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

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

std::string script_string(std::string_view text) {
  std::string quoted = Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
  // JSON leaves U+2028 and U+2029 as they are, and a script engine of before 2019 ends a string
  // literal at them; "</" is escaped as well, so the text is safe in any script.
  std::string out;
  out.reserve(quoted.size() + 16);
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == '\xE2' && i + 2 < quoted.size() && quoted[i + 1] == '\x80' &&
        (quoted[i + 2] == '\xA8' || quoted[i + 2] == '\xA9')) {
      out += quoted[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else if (c == '<' && i + 1 < quoted.size() && quoted[i + 1] == '/') {
      out += "<\\/";
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string event_script(std::uint64_t seq, std::string_view event, std::string_view payload_json) {
  std::string out = "window.__VXL__ && window.__VXL__._event(";
  out += std::to_string(seq);
  out += ',';
  out += script_string(event);
  out += ',';
  out += script_string(payload_json);
  out += ");";
  return out;
}

std::string answer_envelope(const Result<std::string>& answer_json) {
  if (answer_json) return "{\"ok\":" + *answer_json + "}";
  return "{\"err\":" + Json(answer_json.error()).dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
}

std::string answer_script(std::uint64_t seq, std::string_view id, std::string_view envelope) {
  std::string out = "window.__VXL__ && window.__VXL__._answer(";
  out += std::to_string(seq);
  out += ',';
  out += script_string(id);
  out += ',';
  out += script_string(envelope);
  out += ");";
  return out;
}

std::optional<PostedCall> read_posted_call(std::string_view posted) {
  auto end = posted.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view id = posted.substr(0, end);
  if (!valid_call_id(id)) return std::nullopt;
  return PostedCall{std::string(id), posted.substr(end + 1)};
}

}  // namespace vxl::shell
