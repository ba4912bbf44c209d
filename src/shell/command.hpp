#pragma once
// The program's own commands: what a body sees of one invocation (`Call`), the typed argument
// binders with the bridge's exact refusal texts, and the table that maps names to bodies.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/json.hpp"

namespace vxl::shell {

class App;

// A body answers a JSON value (null for "no value") or one sentence for the user.
using CommandResult = std::expected<Json, std::string>;

template <class T>
using Bound = std::expected<T, std::string>;

class Call {
 public:
  Call(App& app, std::string command, std::string label, Json args);

  App& app() const { return m_app; }
  const std::string& command() const { return m_command; }
  // Label of the calling window.
  const std::string& label() const { return m_label; }
  const Json& args() const { return m_args; }

  // Each binder reads one argument by its camelCase key. A required kind refuses an absent
  // key as missing and null as a wrong type; an optional kind answers none for both.
  Bound<std::string> text(std::string_view key) const;
  Bound<std::optional<std::string>> optional_text(std::string_view key) const;
  Bound<bool> boolean(std::string_view key) const;
  Bound<std::optional<bool>> optional_boolean(std::string_view key) const;
  Bound<double> number(std::string_view key) const;
  Bound<std::optional<double>> optional_number(std::string_view key) const;
  Bound<std::uint64_t> count(std::string_view key) const;
  Bound<std::optional<std::uint64_t>> optional_count(std::string_view key) const;
  Bound<std::optional<std::uint8_t>> optional_small_count(std::string_view key) const;
  Bound<std::vector<std::string>> texts(std::string_view key) const;
  Bound<std::optional<std::vector<std::string>>> optional_texts(std::string_view key) const;
  Bound<std::vector<bool>> booleans(std::string_view key) const;
  Bound<std::vector<Json>> values(std::string_view key) const;
  Bound<std::optional<std::vector<Json>>> optional_values(std::string_view key) const;
  Bound<std::vector<std::uint8_t>> bytes(std::string_view key) const;
  Bound<std::map<std::string, std::string>> text_map(std::string_view key) const;
  // Any JSON value; an absent key is refused, null is the value null.
  Bound<Json> value(std::string_view key) const;
  Bound<std::optional<Json>> optional_value(std::string_view key) const;

  // A record of another module, read by that record's own reader, whose refusal text
  // becomes the reason.
  template <class T, class Reader>
  Bound<T> record(std::string_view key, Reader&& reader) const {
    const Json* found = find(key);
    if (!found) return std::unexpected(missing(key));
    auto read = reader(*found);
    if (!read) return std::unexpected(mismatch(key, read.error()));
    return std::move(*read);
  }

  // "invalid args `<key>` for command `<command>`: <reason>"
  std::string mismatch(std::string_view key, std::string_view reason) const;

 private:
  const Json* find(std::string_view key) const;
  std::string missing(std::string_view key) const;

  App& m_app;
  std::string m_command;
  std::string m_label;
  Json m_args;
};

// Descriptions of JSON mismatches, in the wording the binders use
// ("invalid type: string \"true\", expected a boolean").
std::string describe_json(const Json& value);
std::string invalid_type(const Json& found, std::string_view expected);

enum class Mode { Sync, Async };

using Body = std::function<CommandResult(Call&)>;

struct Command {
  std::string name;
  Mode mode;
  Body body;
};

// Name to command. Own command names are 9 to 32 bytes; matching is exact and case-sensitive.
class CommandTable {
 public:
  void add(std::string name, Mode mode, Body body);
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::unordered_map<std::string, Command> m_commands;
};

}  // namespace vxl::shell
