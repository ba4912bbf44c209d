#include "shell/command.hpp"

#include <fmt/format.h>

#include <limits>

namespace vxl::shell {

Call::Call(App& app, std::string command, std::string label, Json args)
    : m_app(app), m_command(std::move(command)), m_label(std::move(label)), m_args(std::move(args)) {}

const Json* Call::find(std::string_view key) const {
  if (!m_args.is_object()) return nullptr;
  auto it = m_args.find(std::string(key));
  return it == m_args.end() ? nullptr : &*it;
}

std::string Call::mismatch(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, reason);
}

std::string Call::missing(std::string_view key) const {
  return mismatch(key, fmt::format("command {} missing required key {}", m_command, key));
}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string: return fmt::format("string {}", value.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(found), expected);
}

namespace {

// Readers of one JSON value; each answers the value or the mismatch reason.
using Reason = std::string;

std::expected<std::string, Reason> read_text(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

std::expected<bool, Reason> read_bool(const Json& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

std::expected<double, Reason> read_number(const Json& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  return v.get<double>();
}

std::expected<std::uint64_t, Reason> read_unsigned(const Json& v, std::uint64_t max,
                                                   std::string_view kind) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > max) return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, kind));
    return n;
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max)
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, kind));
    return static_cast<std::uint64_t>(n);
  }
  return std::unexpected(invalid_type(v, kind));
}

template <class T, class Read>
std::expected<std::vector<T>, Reason> read_list(const Json& v, Read&& read) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto one = read(item);
    if (!one) return std::unexpected(one.error());
    out.push_back(static_cast<T>(*one));
  }
  return out;
}

}  // namespace

#define VXL_BIND_REQUIRED(key, reader)                              \
  const Json* found = find(key);                                    \
  if (!found) return std::unexpected(missing(key));                 \
  auto read = reader;                                               \
  if (!read) return std::unexpected(mismatch(key, read.error()));   \
  return std::move(*read)

#define VXL_BIND_OPTIONAL(key, reader)                              \
  const Json* found = find(key);                                    \
  if (!found || found->is_null()) return std::nullopt;              \
  auto read = reader;                                               \
  if (!read) return std::unexpected(mismatch(key, read.error()));   \
  return std::move(*read)

Bound<std::string> Call::text(std::string_view key) const { VXL_BIND_REQUIRED(key, read_text(*found)); }
Bound<std::optional<std::string>> Call::optional_text(std::string_view key) const {
  VXL_BIND_OPTIONAL(key, read_text(*found));
}
Bound<bool> Call::boolean(std::string_view key) const { VXL_BIND_REQUIRED(key, read_bool(*found)); }
Bound<std::optional<bool>> Call::optional_boolean(std::string_view key) const {
  VXL_BIND_OPTIONAL(key, read_bool(*found));
}
Bound<double> Call::number(std::string_view key) const { VXL_BIND_REQUIRED(key, read_number(*found)); }
Bound<std::optional<double>> Call::optional_number(std::string_view key) const {
  VXL_BIND_OPTIONAL(key, read_number(*found));
}
Bound<std::uint64_t> Call::count(std::string_view key) const {
  VXL_BIND_REQUIRED(key, read_unsigned(*found, std::numeric_limits<std::uint64_t>::max(), "u64"));
}
Bound<std::optional<std::uint64_t>> Call::optional_count(std::string_view key) const {
  VXL_BIND_OPTIONAL(key, read_unsigned(*found, std::numeric_limits<std::uint64_t>::max(), "u64"));
}
Bound<std::optional<std::uint8_t>> Call::optional_small_count(std::string_view key) const {
  const Json* found = find(key);
  if (!found || found->is_null()) return std::nullopt;
  auto read = read_unsigned(*found, 255, "u8");
  if (!read) return std::unexpected(mismatch(key, read.error()));
  return static_cast<std::uint8_t>(*read);
}
Bound<std::vector<std::string>> Call::texts(std::string_view key) const {
  VXL_BIND_REQUIRED(key, read_list<std::string>(*found, read_text));
}
Bound<std::optional<std::vector<std::string>>> Call::optional_texts(std::string_view key) const {
  VXL_BIND_OPTIONAL(key, read_list<std::string>(*found, read_text));
}
Bound<std::vector<bool>> Call::booleans(std::string_view key) const {
  VXL_BIND_REQUIRED(key, read_list<bool>(*found, read_bool));
}
Bound<std::vector<Json>> Call::values(std::string_view key) const {
  VXL_BIND_REQUIRED(key, read_list<Json>(*found, [](const Json& v) {
                      return std::expected<Json, Reason>(v);
                    }));
}
Bound<std::optional<std::vector<Json>>> Call::optional_values(std::string_view key) const {
  VXL_BIND_OPTIONAL(key, read_list<Json>(*found, [](const Json& v) {
                      return std::expected<Json, Reason>(v);
                    }));
}
Bound<std::vector<std::uint8_t>> Call::bytes(std::string_view key) const {
  VXL_BIND_REQUIRED(key, read_list<std::uint8_t>(*found, [](const Json& v) {
                      return read_unsigned(v, 255, "u8");
                    }));
}
Bound<std::map<std::string, std::string>> Call::text_map(std::string_view key) const {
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
Bound<Json> Call::value(std::string_view key) const {
  const Json* found = find(key);
  if (!found) return std::unexpected(missing(key));
  return *found;
}
Bound<std::optional<Json>> Call::optional_value(std::string_view key) const {
  const Json* found = find(key);
  if (!found || found->is_null()) return std::nullopt;
  return *found;
}

#undef VXL_BIND_REQUIRED
#undef VXL_BIND_OPTIONAL

void CommandTable::add(std::string name, Mode mode, Body body) {
  auto key = name;
  m_commands.insert_or_assign(std::move(key), Command{std::move(name), mode, std::move(body)});
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = m_commands.find(std::string(name));
  return it == m_commands.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : m_commands) out.push_back(name);
  return out;
}

}  // namespace vxl::shell
