/*
 * Turns JSON text into a value within fixed bounds. A scan of the bytes limits nesting first,
 * because the builder itself sets no depth bound; then nlohmann's SAX parser calls Builder for
 * each piece of the text. Builder keeps a stack of open containers, and the top one decides where
 * the next value lands. A callback that answers false stops the parse, and what it recorded tells
 * read_json whether a bound was passed or the text is not JSON.
 */
#include "shell/json_limits.hpp"

#include <fmt/format.h>

#include <optional>
#include <unordered_map>
#include <vector>
#include "platform/result.hpp"

namespace vxl {

Result<void> check_json_depth(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped byte never ends the string
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With the limit at 256, the 256th open bracket passes and the 257th is refused.
      if (++depth > kMaxJsonDepth)
        return std::unexpected(fmt::format("JSON nested deeper than {} levels", kMaxJsonDepth));
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The test for a depth above zero keeps a stray closer from wrapping the unsigned count; the
      // parser reports such text later.
      --depth;
    }
  }
  return {};
}

namespace {

// An ordered object's members as the vector they are (its own operator[] takes a key).
using Members = std::vector<std::pair<const std::string, Json>>;
Members& members_of(Json& object) { return static_cast<Members&>(object.get_ref<Json::object_t&>()); }

// Builds the value as nlohmann's reader does, but finds a repeated key through an index once
// an object has more than a few members: the ordered object's own look-up is a walk through
// its members, so 100,000 keys took 25 s.
class Builder final : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::string> refusal;
  std::optional<std::string> syntax_error;
  Json root;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool value) override { return put(Json(value)); }
  bool number_integer(number_integer_t value) override { return put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return put(Json(value)); }
  bool string(string_t& value) override { return put(Json(std::move(value))); }
  bool binary(binary_t& value) override { return put(Json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }

  // Chooses the slot the next value fills. In {"a":1,"b":2,"a":3} the second "a" finds slot 0, so
  // 3 overwrites 1 and the order stays a, b; such a repeat adds nothing to either count.
  bool key(string_t& name) override {
    auto& frame = m_frames.back();
    auto& members = members_of(*frame.value);
    std::optional<std::size_t> at;
    if (frame.index.empty() && members.size() < kIndexFrom) {
      for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i].first == name) at = i;
    } else {
      // Built once, when the object already holds 16 members; from then on each new key is added
      // below.
      if (frame.index.empty())
        for (std::size_t i = 0; i < members.size(); ++i) frame.index.emplace(members[i].first, i);
      if (auto found = frame.index.find(name); found != frame.index.end()) at = found->second;
    }
    if (at) {
      frame.slot = *at;
      return true;
    }
    if (members.size() >= kMaxJsonMembers)
      return refuse(fmt::format("JSON object has more than {} members", kMaxJsonMembers));
    if (!count()) return false;
    // Must come before the member is added: the name is still whole here, and the size is the new
    // member's position.
    if (!frame.index.empty()) frame.index.emplace(name, members.size());
    members.emplace_back(std::move(name), Json());
    frame.slot = members.size() - 1;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    syntax_error = error.what();
    return false;
  }

 private:
  static constexpr std::size_t kIndexFrom = 16;

  struct Frame {
    // Points into the parent container's storage. Only the innermost container grows, so the items
    // of an outer one do not move while a frame points at them.
    Json* value;
    std::size_t slot = 0;
    std::unordered_map<std::string, std::size_t> index;
  };

  // Members were counted in key(), so only array items are counted here; a root value is not
  // counted at all.
  Json* place() {
    if (m_frames.empty()) return &root;
    auto& frame = m_frames.back();
    if (frame.value->is_array()) {
      if (!count()) return nullptr;
      auto& items = frame.value->get_ref<Json::array_t&>();
      items.emplace_back();
      return &items.back();
    }
    return &members_of(*frame.value)[frame.slot].second;
  }

  bool count() {
    if (++m_values <= kMaxJsonValues) return true;
    return refuse(fmt::format("JSON text has more than {} values in its objects and arrays", kMaxJsonValues));
  }

  bool put(Json value) {
    Json* at = place();
    if (!at) return false;
    *at = std::move(value);
    return true;
  }

  bool open(Json value) {
    Json* at = place();
    if (!at) return false;
    *at = std::move(value);
    // The frame needs the address of the stored container, not of the parameter, which ends with
    // this call.
    m_frames.push_back(Frame{at});
    return true;
  }

  bool close() {
    m_frames.pop_back();
    return true;
  }

  bool refuse(std::string sentence) {
    refusal = std::move(sentence);
    return false;
  }

  std::vector<Frame> m_frames;
  std::size_t m_values = 0;
};

}  // namespace

Result<Json, JsonFailure> read_json(std::string_view text) {
  if (auto depth = check_json_depth(text); !depth) return std::unexpected(JsonFailure{true, depth.error()});
  Builder builder;
  bool parsed = false;
  try {
    parsed = Json::sax_parse(text, &builder);
  } catch (const Json::exception& error) {
    return std::unexpected(JsonFailure{false, error.what()});
  }
  if (builder.refusal) return std::unexpected(JsonFailure{true, *builder.refusal});
  if (!parsed) return std::unexpected(JsonFailure{false, builder.syntax_error.value_or("JSON parse error")});
  return std::move(builder.root);
}

Result<Json> parse_json(std::string_view text) {
  auto read = read_json(text);
  if (!read) return std::unexpected(std::move(read.error().text));
  return std::move(*read);
}

}  // namespace vxl
