/*
 * Binds the JSON arguments of one command call to C++ types and keeps the table of commands that
 * can be called. Each typed reader of Call first checks that the command declared the key with
 * that kind and presence, then looks the key up, then converts the value, and reports a failure as
 * text naming the key and the command. Call::bind runs the reader that fits a declared argument
 * and drops the value, so declarations can be checked through the same code that reads them.
 * CommandTable stores commands with or without declarations, and describe_commands lists the
 * declared ones as JSON.
 */
#include "shell/command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <variant>
#include "platform/result.hpp"

namespace vxl::shell {

// A null `declared` turns the declaration check off for this call. Otherwise the list is used
// through the pointer at each read, so it has to outlive the call.
Call::Call(App& app, std::string command, std::string label, Json args, const std::vector<ArgSpec>* declared)
    : m_app(app),
      m_command(std::move(command)),
      m_label(std::move(label)),
      m_args(std::move(args)),
      m_declared(declared) {}

// Arguments that are not an object count as having no keys, so required readers report a missing
// key and optional ones answer none. The pointer leads into m_args and is good only as long as
// this call.
const Json* Call::find(std::string_view key) const {
  if (!m_args.is_object()) return nullptr;
  auto it = m_args.find(std::string(key));
  return it == m_args.end() ? nullptr : &*it;
}

std::string Call::mismatch(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, reason);
}

// For key `path` of command `open` the full text is "invalid args `path` for command `open`:
// command open missing required key path".
std::string Call::missing(std::string_view key) const {
  return mismatch(key, fmt::format("command {} missing required key {}", m_command, key));
}

// Words a found value for error texts. Scalars show their value, but arrays and objects are only
// named, so a large argument does not end up in the message.
std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    // dump() adds the quotes and escapes, so a line break inside the string cannot break up the
    // message.
    case Json::value_t::string: return fmt::format("string {}", value.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// For the number 5 where text is wanted this gives "invalid type: integer `5`, expected a string".
std::string invalid_type(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(found), expected);
}

namespace {

// These names appear both in the declaration errors and in the output of describe_commands, so
// changing one changes both.
std::string_view kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text: return "text";
    case ArgKind::Boolean: return "boolean";
    case ArgKind::Number: return "number";
    case ArgKind::Count: return "count";
    case ArgKind::SmallCount: return "smallCount";
    case ArgKind::Texts: return "texts";
    case ArgKind::Booleans: return "booleans";
    case ArgKind::Values: return "values";
    case ArgKind::Bytes: return "bytes";
    case ArgKind::TextMap: return "textMap";
    case ArgKind::Value: return "value";
    case ArgKind::Record: return "record";
  }
  return "value";
}

}  // namespace

// Dereferences m_declared without a test; undeclared() calls it only after ruling out null. If a
// key is listed twice, the first entry decides.
const ArgSpec* Call::declared(std::string_view key) const {
  for (const auto& arg : *m_declared)
    if (arg.key == key) return &arg;
  return nullptr;
}

// Answers none when the binding is allowed, otherwise the error text. Kind and presence must both
// match: if `path` is declared as required text, reading it with optional_text gives "command
// `open` binds `path` as optional text, which its declaration does not list".
std::optional<std::string> Call::undeclared(std::string_view key, ArgKind kind, Presence presence) const {
  if (!m_declared) return std::nullopt;
  const ArgSpec* arg = declared(key);
  if (arg && arg->kind == kind && arg->presence == presence) return std::nullopt;
  return fmt::format("command `{}` binds `{}` as {}{}, which its declaration does not list", m_command, key,
                     presence == Presence::Optional ? "optional " : "", kind_name(kind));
}

// Records are checked as required only, so a record declared optional is refused here.
std::optional<std::string> Call::undeclared_record(std::string_view key) const {
  return undeclared(key, ArgKind::Record, Presence::Required);
}

namespace {

// Readers of one JSON value; each answers the value or the mismatch reason.
using Reason = std::string;

Result<std::string, Reason> read_text(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool, Reason> read_bool(const Json& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

// Integers pass too, since is_number() covers every JSON number; 3 is read as 3.0.
Result<double, Reason> read_number(const Json& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  return v.get<double>();
}

// Reads an integer from 0 to `max`. With max 255 and kind "u8", 256 gives "invalid value: integer
// `256`, expected u8", while 2.0 is refused as a wrong type because it is stored as floating
// point.
Result<std::uint64_t, Reason> read_unsigned(const Json& v, std::uint64_t max, std::string_view kind) {
  // The unsigned form has to be tested first: is_number_integer() is true for it as well, and a
  // value above 2^63 - 1 would turn negative when read as int64.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > max) return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, kind));
    return n;
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    // The sign is tested before the cast, because -1 cast to uint64 is 2^64 - 1 and would pass
    // when max is that same number.
    if (n < 0 || static_cast<std::uint64_t>(n) > max)
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, kind));
    return static_cast<std::uint64_t>(n);
  }
  return std::unexpected(invalid_type(v, kind));
}

// Reads an array item by item, and the first bad item fails the whole list with its own reason:
// ["a", 2] read as texts gives "invalid type: integer `2`, expected a string". An empty array
// gives an empty list.
template <class T, class Read>
Result<std::vector<T>, Reason> read_list(const Json& v, Read&& read) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto one = VXL_TRY(read(item));
    // Narrows for byte lists, where `read` answers a uint64 already limited to 255, so no bits are
    // lost.
    out.push_back(static_cast<T>(one));
  }
  return out;
}

}  // namespace

// Forms the whole body of a reader: it declares locals and ends in a return. `reader` is an
// expression that uses `found`, evaluated only after the null test. The declaration is checked
// before the lookup, so a binding that was not declared is reported even when the argument is
// absent. A JSON null counts as present and is left to the reader, which text, for example,
// refuses as a wrong type.
#define VXL_BIND_REQUIRED(key, kind, reader)                                                  \
  if (auto fault = undeclared(key, kind, Presence::Required)) return std::unexpected(*fault); \
  const Json* found = find(key);                                                              \
  if (!found) return std::unexpected(missing(key));                                           \
  auto read = reader;                                                                         \
  if (!read) return std::unexpected(mismatch(key, read.error()));                             \
  return std::move(*read)

// An absent key and an explicit null both answer none. A value of the wrong type is still an error
// and never turns into none.
#define VXL_BIND_OPTIONAL(key, kind, reader)                                                  \
  if (auto fault = undeclared(key, kind, Presence::Optional)) return std::unexpected(*fault); \
  const Json* found = find(key);                                                              \
  if (!found || found->is_null()) return std::nullopt;                                        \
  auto read = reader;                                                                         \
  if (!read) return std::unexpected(mismatch(key, read.error()));                             \
  return std::move(*read)

Result<std::string> Call::text(std::string_view key) const { VXL_BIND_REQUIRED(key, ArgKind::Text, read_text(*found)); }
Result<std::optional<std::string>> Call::optional_text(std::string_view key) const {
  VXL_BIND_OPTIONAL(key, ArgKind::Text, read_text(*found));
}
Result<bool> Call::boolean(std::string_view key) const { VXL_BIND_REQUIRED(key, ArgKind::Boolean, read_bool(*found)); }
Result<std::optional<bool>> Call::optional_boolean(std::string_view key) const {
  VXL_BIND_OPTIONAL(key, ArgKind::Boolean, read_bool(*found));
}
Result<double> Call::number(std::string_view key) const {
  VXL_BIND_REQUIRED(key, ArgKind::Number, read_number(*found));
}
Result<std::optional<double>> Call::optional_number(std::string_view key) const {
  VXL_BIND_OPTIONAL(key, ArgKind::Number, read_number(*found));
}
// The limit is the full uint64 range, so only negative numbers and values not stored as integers
// are refused.
Result<std::uint64_t> Call::count(std::string_view key) const {
  VXL_BIND_REQUIRED(key, ArgKind::Count, read_unsigned(*found, std::numeric_limits<std::uint64_t>::max(), "u64"));
}
Result<std::optional<std::uint64_t>> Call::optional_count(std::string_view key) const {
  VXL_BIND_OPTIONAL(key, ArgKind::Count, read_unsigned(*found, std::numeric_limits<std::uint64_t>::max(), "u64"));
}
// Written out instead of using the macro because the uint64 result has to be narrowed on return;
// the limit of 255 makes that cast exact.
Result<std::optional<std::uint8_t>> Call::optional_small_count(std::string_view key) const {
  if (auto fault = undeclared(key, ArgKind::SmallCount, Presence::Optional)) return std::unexpected(*fault);
  const Json* found = find(key);
  if (!found || found->is_null()) return std::nullopt;
  auto read = read_unsigned(*found, 255, "u8");
  if (!read) return std::unexpected(mismatch(key, read.error()));
  return static_cast<std::uint8_t>(*read);
}
Result<std::vector<std::string>> Call::texts(std::string_view key) const {
  VXL_BIND_REQUIRED(key, ArgKind::Texts, read_list<std::string>(*found, read_text));
}
Result<std::optional<std::vector<std::string>>> Call::optional_texts(std::string_view key) const {
  VXL_BIND_OPTIONAL(key, ArgKind::Texts, read_list<std::string>(*found, read_text));
}
Result<std::vector<bool>> Call::booleans(std::string_view key) const {
  VXL_BIND_REQUIRED(key, ArgKind::Booleans, read_list<bool>(*found, read_bool));
}
// The item reader accepts everything, so only a value that is not an array can fail here. The
// items are copied out of the arguments.
Result<std::vector<Json>> Call::values(std::string_view key) const {
  VXL_BIND_REQUIRED(key, ArgKind::Values,
                    read_list<Json>(*found, [](const Json& v) { return Result<Json, Reason>(v); }));
}
Result<std::optional<std::vector<Json>>> Call::optional_values(std::string_view key) const {
  VXL_BIND_OPTIONAL(key, ArgKind::Values,
                    read_list<Json>(*found, [](const Json& v) { return Result<Json, Reason>(v); }));
}
// Takes a JSON array of numbers such as [0, 255]; one item of 256 or -1 refuses the whole
// argument.
Result<std::vector<std::uint8_t>> Call::bytes(std::string_view key) const {
  VXL_BIND_REQUIRED(key, ArgKind::Bytes,
                    read_list<std::uint8_t>(*found, [](const Json& v) { return read_unsigned(v, 255, "u8"); }));
}
// Each value must be text, and the first that is not fails the whole map, so a partly filled map
// is never returned. An empty object gives an empty map.
Result<std::map<std::string, std::string>> Call::text_map(std::string_view key) const {
  if (auto fault = undeclared(key, ArgKind::TextMap, Presence::Required)) return std::unexpected(*fault);
  const Json* found = find(key);
  if (!found) return std::unexpected(missing(key));
  if (!found->is_object()) return std::unexpected(mismatch(key, invalid_type(*found, "a map")));
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : found->items()) {
    auto text = read_text(v);
    if (!text) return std::unexpected(mismatch(key, text.error()));
    out.emplace(k, std::move(*text));
  }
  return out;
}
// Any JSON passes, null included: a present null comes back as a JSON null, and only an absent key
// is an error.
Result<Json> Call::value(std::string_view key) const {
  if (auto fault = undeclared(key, ArgKind::Value, Presence::Required)) return std::unexpected(*fault);
  const Json* found = find(key);
  if (!found) return std::unexpected(missing(key));
  return *found;
}
// An explicit null becomes none here, so the caller cannot tell it from an absent key.
Result<std::optional<Json>> Call::optional_value(std::string_view key) const {
  if (auto fault = undeclared(key, ArgKind::Value, Presence::Optional)) return std::unexpected(*fault);
  const Json* found = find(key);
  if (!found || found->is_null()) return std::nullopt;
  return *found;
}

#undef VXL_BIND_REQUIRED
#undef VXL_BIND_OPTIONAL

namespace {

// Reduces any reader's result to success or its error text, which gives the cases of bind() one
// common return type.
template <class T>
Result<void> dropped(const Result<T>& bound) {
  if (!bound) return std::unexpected(bound.error());
  return {};
}

}  // namespace

// Checks one declared argument by calling the reader a command body would use, so both report the
// same error text for the same bad value.
Result<void> Call::bind(const ArgSpec& arg) const {
  bool optional = arg.presence == Presence::Optional;
  // Booleans, Bytes and TextMap have only a required reader. If one of them is declared optional,
  // that reader's own declaration check refuses it.
  switch (arg.kind) {
    case ArgKind::Text: return optional ? dropped(optional_text(arg.key)) : dropped(text(arg.key));
    case ArgKind::Boolean: return optional ? dropped(optional_boolean(arg.key)) : dropped(boolean(arg.key));
    case ArgKind::Number: return optional ? dropped(optional_number(arg.key)) : dropped(number(arg.key));
    case ArgKind::Count: return optional ? dropped(optional_count(arg.key)) : dropped(count(arg.key));
    // Only the optional small count exists; a required one is refused as undeclared.
    case ArgKind::SmallCount: return dropped(optional_small_count(arg.key));
    case ArgKind::Texts: return optional ? dropped(optional_texts(arg.key)) : dropped(texts(arg.key));
    case ArgKind::Booleans: return dropped(booleans(arg.key));
    case ArgKind::Values: return optional ? dropped(optional_values(arg.key)) : dropped(values(arg.key));
    case ArgKind::Bytes: return dropped(bytes(arg.key));
    case ArgKind::TextMap: return dropped(text_map(arg.key));
    case ArgKind::Value: return optional ? dropped(optional_value(arg.key)) : dropped(value(arg.key));
    case ArgKind::Record: {
      // Specs built by make() carry an empty reader, so a record spec has to get one elsewhere;
      // without this test an empty one would be called below.
      if (!arg.read_record)
        return std::unexpected(fmt::format("command `{}` declares record `{}` without a reader", m_command, arg.key));
      // Only success or failure of the record reader matters here, so its value is dropped and an
      // empty std::monostate is passed on.
      return dropped(record<std::monostate>(arg.key, [&](const Json& v) -> Result<std::monostate> {
        VXL_TRY(arg.read_record(v));
        return std::monostate{};
      }));
    }
  }
  return std::unexpected(fmt::format("command `{}` declares `{}` with no binder", m_command, arg.key));
}

namespace arg {
namespace {
// Leaves the record name and record reader empty, which suits each kind except Record.
ArgSpec make(std::string key, ArgKind kind, Presence presence) {
  return ArgSpec{.key = std::move(key), .kind = kind, .presence = presence, .record = {}, .read_record = {}};
}
}  // namespace
// Each of these functions pairs with the Call reader of the same name: the kind and presence set
// here must equal what that reader passes to its declaration check, or the read is refused.
ArgSpec text(std::string key) { return make(std::move(key), ArgKind::Text, Presence::Required); }
ArgSpec optional_text(std::string key) { return make(std::move(key), ArgKind::Text, Presence::Optional); }
ArgSpec boolean(std::string key) { return make(std::move(key), ArgKind::Boolean, Presence::Required); }
ArgSpec optional_boolean(std::string key) { return make(std::move(key), ArgKind::Boolean, Presence::Optional); }
ArgSpec number(std::string key) { return make(std::move(key), ArgKind::Number, Presence::Required); }
ArgSpec optional_number(std::string key) { return make(std::move(key), ArgKind::Number, Presence::Optional); }
ArgSpec count(std::string key) { return make(std::move(key), ArgKind::Count, Presence::Required); }
ArgSpec optional_count(std::string key) { return make(std::move(key), ArgKind::Count, Presence::Optional); }
ArgSpec optional_small_count(std::string key) { return make(std::move(key), ArgKind::SmallCount, Presence::Optional); }
ArgSpec texts(std::string key) { return make(std::move(key), ArgKind::Texts, Presence::Required); }
ArgSpec optional_texts(std::string key) { return make(std::move(key), ArgKind::Texts, Presence::Optional); }
ArgSpec booleans(std::string key) { return make(std::move(key), ArgKind::Booleans, Presence::Required); }
ArgSpec values(std::string key) { return make(std::move(key), ArgKind::Values, Presence::Required); }
ArgSpec optional_values(std::string key) { return make(std::move(key), ArgKind::Values, Presence::Optional); }
ArgSpec bytes(std::string key) { return make(std::move(key), ArgKind::Bytes, Presence::Required); }
ArgSpec text_map(std::string key) { return make(std::move(key), ArgKind::TextMap, Presence::Required); }
ArgSpec value(std::string key) { return make(std::move(key), ArgKind::Value, Presence::Required); }
ArgSpec optional_value(std::string key) { return make(std::move(key), ArgKind::Value, Presence::Optional); }
}  // namespace arg

// A trailing '*' matches by prefix: "doc-*" allows "doc-" and "doc-7" but not "doc", and "*" alone
// allows every label. A '*' anywhere else is an ordinary character. An empty list allows no
// window.
bool WindowRule::allows(std::string_view label) const {
  return std::any_of(labels.begin(), labels.end(), [&](const std::string& pattern) {
    if (pattern.ends_with('*')) return label.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1));
    return pattern == label;
  });
}

// The name is copied out first because the spec is moved into the command in the same call. Adding
// a name again replaces the earlier command.
void CommandTable::add(CommandSpec spec) {
  auto key = spec.name;
  m_commands.insert_or_assign(std::move(key), Command{std::move(spec), true});
}

// Registers a command without an argument list. It is marked as not declared, which keeps it out
// of describe_commands.
void CommandTable::add(std::string name, Mode mode, Body body) {
  auto key = name;
  m_commands.insert_or_assign(
      std::move(key), Command{CommandSpec{.name = std::move(name), .mode = mode, .body = std::move(body)}, false});
}

// Answers null for an unknown name. The pointer leads into the table, so it must not outlive it.
const Command* CommandTable::find(std::string_view name) const {
  auto it = m_commands.find(std::string(name));
  return it == m_commands.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : m_commands) out.push_back(name);
  return out;
}

Json describe_commands(const CommandTable& table) {
  auto names = table.names();
  // Sorting makes the output independent of the order in which the table hands out its names.
  std::sort(names.begin(), names.end());
  Json commands = Json::array();
  for (const auto& name : names) {
    // Needs no null test, since the name has just come from the same table.
    const Command* command = table.find(name);
    if (!command->declared) continue;
    const auto& spec = command->spec;
    Json args = Json::array();
    for (const auto& arg : spec.args) {
      // A record argument shows its own record name as the kind, while the others show the name
      // from kind_name.
      args.push_back(Json{{"key", arg.key},
                          {"kind", arg.kind == ArgKind::Record ? arg.record : std::string(kind_name(arg.kind))},
                          {"optional", arg.presence == Presence::Optional}});
    }
    // `windows` is null when the command has no window rule, which differs from an empty list:
    // that is a rule whose allows() refuses every label.
    commands.push_back(Json{{"name", spec.name},
                            {"mode", spec.mode == Mode::Sync ? "sync" : "async"},
                            {"windows", spec.windows ? Json(spec.windows->labels) : Json(nullptr)},
                            {"args", std::move(args)},
                            {"testHook", spec.audience == Audience::TestHook}});
  }
  return Json{{"commands", std::move(commands)}};
}

}  // namespace vxl::shell
