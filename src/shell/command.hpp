#pragma once
// The program's own commands: what a body sees of one invocation (`Call`), the typed argument
// binders with the bridge's exact refusal texts, each command's declared contract
// (`CommandSpec`: name, mode, window rule, arguments) and the table that maps names to them.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/result.hpp"
#include "shell/json.hpp"

namespace vxl::shell {

class App;
struct ArgSpec;

// One argument kind per binder of Call.
enum class ArgKind { Text, Boolean, Number, Count, SmallCount, Texts, Booleans, Values, Bytes, TextMap, Value, Record };
enum class Presence { Required, Optional };

class Call {
 public:
  // `declared`: the command's declared arguments; a binder then refuses a key the declaration
  // does not list with that kind (a body out of step with its contract fails loudly). Null
  // for operations whose body alone decides what it reads.
  Call(App& app, std::string command, std::string label, Json args, const std::vector<ArgSpec>* declared = nullptr);

  App& app() const { return m_app; }
  const std::string& command() const { return m_command; }
  // Label of the calling window.
  const std::string& label() const { return m_label; }
  const Json& args() const { return m_args; }

  // Each binder reads one argument by its camelCase key. A required kind refuses an absent
  // key as missing and null as a wrong type; an optional kind answers none for both.
  [[nodiscard]] Result<std::string> text(std::string_view key) const;
  [[nodiscard]] Result<std::optional<std::string>> optional_text(std::string_view key) const;
  [[nodiscard]] Result<bool> boolean(std::string_view key) const;
  [[nodiscard]] Result<std::optional<bool>> optional_boolean(std::string_view key) const;
  [[nodiscard]] Result<double> number(std::string_view key) const;
  [[nodiscard]] Result<std::optional<double>> optional_number(std::string_view key) const;
  [[nodiscard]] Result<std::uint64_t> count(std::string_view key) const;
  [[nodiscard]] Result<std::optional<std::uint64_t>> optional_count(std::string_view key) const;
  [[nodiscard]] Result<std::optional<std::uint8_t>> optional_small_count(std::string_view key) const;
  [[nodiscard]] Result<std::vector<std::string>> texts(std::string_view key) const;
  [[nodiscard]] Result<std::optional<std::vector<std::string>>> optional_texts(std::string_view key) const;
  [[nodiscard]] Result<std::vector<bool>> booleans(std::string_view key) const;
  [[nodiscard]] Result<std::vector<Json>> values(std::string_view key) const;
  [[nodiscard]] Result<std::optional<std::vector<Json>>> optional_values(std::string_view key) const;
  [[nodiscard]] Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;
  [[nodiscard]] Result<std::map<std::string, std::string>> text_map(std::string_view key) const;
  // Any JSON value; an absent key is refused, null is the value null.
  [[nodiscard]] Result<Json> value(std::string_view key) const;
  [[nodiscard]] Result<std::optional<Json>> optional_value(std::string_view key) const;

  // A record of another module, read by that record's own reader, whose refusal text
  // becomes the reason.
  template <class T, class Reader>
  [[nodiscard]] Result<T> record(std::string_view key, Reader&& reader) const {
    if (auto fault = undeclared_record(key)) return std::unexpected(*fault);
    const Json* found = find(key);
    if (!found) return std::unexpected(missing(key));
    auto read = reader(*found);
    if (!read) return std::unexpected(mismatch(key, read.error()));
    return std::move(*read);
  }

  // Binds one declared argument by its kind, dropping the value: the dispatcher's check of
  // the declared arguments before the body runs.
  [[nodiscard]] Result<void> bind(const ArgSpec& arg) const;

  // "invalid args `<key>` for command `<command>`: <reason>"
  std::string mismatch(std::string_view key, std::string_view reason) const;

 private:
  const Json* find(std::string_view key) const;
  std::string missing(std::string_view key) const;
  const ArgSpec* declared(std::string_view key) const;
  std::optional<std::string> undeclared(std::string_view key, ArgKind kind, Presence presence) const;
  std::optional<std::string> undeclared_record(std::string_view key) const;

  App& m_app;
  std::string m_command;
  std::string m_label;
  Json m_args;
  const std::vector<ArgSpec>* m_declared = nullptr;
};

// Descriptions of JSON mismatches, in the wording the binders use
// ("invalid type: string \"true\", expected a boolean").
std::string describe_json(const Json& value);
std::string invalid_type(const Json& found, std::string_view expected);

// Synchronous bodies run on the main thread inside the dispatcher; asynchronous ones as a task
// of the pool, one per call.
enum class Mode { Sync, Async };

// A body answers a JSON value (null for "no value") or one sentence for the user.
using Body = std::function<Result<Json>(Call&)>;

struct ArgSpec {
  std::string key;  // camelCase, as the page sends it
  ArgKind kind = ArgKind::Value;
  Presence presence = Presence::Required;
  // Record: the record's name ("SettingsAction") and its reader, whose refusal is the reason.
  std::string record;
  std::function<Result<void>(const Json&)> read_record;
};

// The arguments as a command's declaration lists them; each helper names its binder.
namespace arg {
ArgSpec text(std::string key);
ArgSpec optional_text(std::string key);
ArgSpec boolean(std::string key);
ArgSpec optional_boolean(std::string key);
ArgSpec number(std::string key);
ArgSpec optional_number(std::string key);
ArgSpec count(std::string key);
ArgSpec optional_count(std::string key);
ArgSpec optional_small_count(std::string key);
ArgSpec texts(std::string key);
ArgSpec optional_texts(std::string key);
ArgSpec booleans(std::string key);
ArgSpec values(std::string key);
ArgSpec optional_values(std::string key);
ArgSpec bytes(std::string key);
ArgSpec text_map(std::string key);
ArgSpec value(std::string key);
ArgSpec optional_value(std::string key);
// `reader`: Json → Result<T>, the record's own reader.
template <class Reader>
ArgSpec record(std::string key, std::string name, Reader reader) {
  return ArgSpec{.key = std::move(key),
                 .kind = ArgKind::Record,
                 .presence = Presence::Required,
                 .record = std::move(name),
                 .read_record = [reader](const Json& value) -> Result<void> {
                   VXL_TRY(reader(value));
                   return {};
                 }};
}
}  // namespace arg

// Which calling windows a command accepts, and when it looks: before binding any argument or
// after binding all of them (a caller sees a binding failure first then).
enum class WindowCheck { BeforeArguments, AfterArguments };

struct WindowRule {
  // Exact labels; one ending in '*' stands for every label beginning with what precedes it.
  std::vector<std::string> labels;
  std::string refusal;  // the answer to any other caller
  WindowCheck check = WindowCheck::BeforeArguments;

  bool allows(std::string_view label) const;
};

// Test-only commands are declared like the others but answered only under --automation.
enum class Audience { Product, TestHook };

// One command's whole contract. The dispatcher checks the window rule and binds every declared
// argument in order, then runs the body, which reads its arguments through the same binders.
struct CommandSpec {
  std::string name;
  Mode mode = Mode::Sync;
  std::optional<WindowRule> windows;  // none: any window
  std::vector<ArgSpec> args;          // in binding order
  Body body;
  Audience audience = Audience::Product;
};

struct Command {
  CommandSpec spec;
  // False for operations whose body alone binds what it reads (the shell's components, whose
  // contract is the front end's component contract).
  bool declared = true;
};

// Name to command. Own command names are 9 to 32 bytes; matching is exact and case-sensitive.
class CommandTable {
 public:
  void add(CommandSpec spec);
  // An operation without a declaration.
  void add(std::string name, Mode mode, Body body);
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::unordered_map<std::string, Command> m_commands;
};

// The declared commands of the table as one JSON document, sorted by name:
// {"commands":[{"name","mode":"sync"|"async","windows":[labels]|null,
//               "args":[{"key","kind","optional"}],"testHook":bool}]}
// A kind is the binder's name in camelCase ("text", "smallCount", "textMap", ...); a record
// argument's kind is the record's name ("SettingsAction").
Json describe_commands(const CommandTable& table);

}  // namespace vxl::shell
