/*
 * Turns the catalogue and bundle configuration from JSON into records, writes the catalogue back
 * as JSON, and checks single values taken from them. Each reader builds a table of fields whose
 * callbacks store into a local record, hands the table to the strict JSON reader and returns the
 * record only when that succeeds. The writers append to one string in a fixed order, nesting
 * catalogue, tool and asset. The remaining functions work on text alone and share no state, so
 * reading a record does not apply their rules.
 */
#include "tool_install/catalogue.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <charconv>

#include "tool_install/archive_entries.hpp"
#include "tool_install/strict_json.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

namespace {

using strict::Field;
using strict::Reader;

// The callbacks passed in hold references to the record being filled, so a field table must not
// outlive that record.
template <class F>
Field field(std::string_view key, bool required, F&& read) {
  return Field{.key = key, .required = required, .read = std::forward<F>(read)};
}

// The target is assigned only after the string was read, so an optional key that is absent leaves
// the record's default in place.
Field text(std::string_view key, bool required, std::string& out) {
  return field(key, required, [&out](Reader& r) -> Result<void> {
    auto v = VXL_TRY(r.string());
    out = std::move(v);
    return {};
  });
}

Field optional_text(std::string_view key, std::optional<std::string>& out) {
  return field(key, false, [&out](Reader& r) -> Result<void> {
    auto v = VXL_TRY(r.optional_string());
    out = std::move(v);
    return {};
  });
}

// Checks keys and value types only: the format, hash and path are taken as whatever text they
// hold. Rules about their content belong to check_asset_rules.
Result<PlatformAsset> read_asset(Reader& reader) {
  PlatformAsset a;
  const std::array fields{
      text("version", true, a.version),
      text("asset", true, a.asset),
      text("sha256", true, a.sha256),
      field("size", true,
            [&a](Reader& r) -> Result<void> {
              auto v = VXL_TRY(r.u64());
              a.size = v;
              return {};
            }),
      text("format", true, a.format),
      text("bin", true, a.bin),
      optional_text("installTo", a.install_to),
      optional_text("app", a.app),
      text("origin", false, a.origin),
      optional_text("minimumOS", a.minimum_os),
      optional_text("downloadUrl", a.download_url),
  };
  // This call runs the callbacks, so the record is filled only from here on; a failure returns
  // early and drops the half-filled record.
  VXL_TRY(strict::read_record(reader, "PlatformAsset", fields));
  return a;
}

Result<ToolEntry> read_tool(Reader& reader) {
  ToolEntry t;
  const std::array fields{
      text("name", true, t.name),
      text("license", true, t.license),
      text("homepage", true, t.homepage),
      field("verifyArgs", false,
            [&t](Reader& r) -> Result<void> {
              auto v = VXL_TRY(r.strings());
              t.verify_args = std::move(v);
              return {};
            }),
      text("notes", false, t.notes),
      text("severity", false, t.severity),
      field("platforms", true,
            [&t](Reader& r) -> Result<void> {
              // Each value of the platforms object goes through read_asset, so one bad asset fails
              // the whole tool and with it the whole catalogue.
              auto v = VXL_TRY(r.map<PlatformAsset>(read_asset));
              t.platforms = std::move(v);
              return {};
            }),
  };
  VXL_TRY(strict::read_record(reader, "ToolEntry", fields));
  return t;
}

void put_key(std::string& out, std::string_view key) {
  strict::append_quoted(out, key);
  out += ':';
}

// An absent value is written as null rather than left out, so the key appears in the output either
// way.
void put_optional(std::string& out, const std::optional<std::string>& value) {
  if (value) {
    strict::append_quoted(out, *value);
  } else {
    out += "null";
  }
}

// Commas are placed by hand before each following key, so a new field needs its own. Moving a
// field changes the text, and a refresh that compares texts would then report a change.
void write_asset(std::string& out, const PlatformAsset& a) {
  out += '{';
  put_key(out, "version");
  strict::append_quoted(out, a.version);
  out += ',';
  put_key(out, "asset");
  strict::append_quoted(out, a.asset);
  out += ',';
  put_key(out, "sha256");
  strict::append_quoted(out, a.sha256);
  out += ',';
  put_key(out, "size");
  out += std::to_string(a.size);
  out += ',';
  put_key(out, "format");
  strict::append_quoted(out, a.format);
  out += ',';
  put_key(out, "bin");
  strict::append_quoted(out, a.bin);
  out += ',';
  put_key(out, "installTo");
  put_optional(out, a.install_to);
  out += ',';
  put_key(out, "app");
  put_optional(out, a.app);
  out += ',';
  put_key(out, "origin");
  strict::append_quoted(out, a.origin);
  out += ',';
  put_key(out, "minimumOS");
  put_optional(out, a.minimum_os);
  // The optional last field brings its own leading comma, so leaving it out gives no dangling one.
  if (a.download_url) {
    out += ',';
    put_key(out, "downloadUrl");
    strict::append_quoted(out, *a.download_url);
  }
  out += '}';
}

void write_tool(std::string& out, const ToolEntry& t) {
  out += '{';
  put_key(out, "name");
  strict::append_quoted(out, t.name);
  out += ',';
  put_key(out, "license");
  strict::append_quoted(out, t.license);
  out += ',';
  put_key(out, "homepage");
  strict::append_quoted(out, t.homepage);
  out += ',';
  put_key(out, "verifyArgs");
  out += '[';
  // Arguments keep their given order, so a reordered list counts as a changed catalogue, unlike
  // reordered object keys.
  for (std::size_t i = 0; i < t.verify_args.size(); ++i) {
    if (i) out += ',';
    strict::append_quoted(out, t.verify_args[i]);
  }
  out += "],";
  put_key(out, "notes");
  strict::append_quoted(out, t.notes);
  out += ',';
  put_key(out, "severity");
  strict::append_quoted(out, t.severity);
  out += ',';
  put_key(out, "platforms");
  out += '{';
  bool first = true;
  // The map iterates in key order, so the order of platforms in the source document does not reach
  // the output.
  for (const auto& [key, asset] : t.platforms) {
    if (!first) out += ',';
    first = false;
    put_key(out, key);
    write_asset(out, asset);
  }
  out += "}}";
}

}  // namespace

Result<Manifest> read_manifest(std::string_view bytes) {
  Manifest m;
  const std::array fields{
      field("schema", true,
            [&m](Reader& r) -> Result<void> {
              auto v = VXL_TRY(r.u32());
              m.schema = v;
              return {};
            }),
      text("bundle", true, m.bundle),
      text("releaseUrl", false, m.release_url),
      text("sourcesUrl", false, m.sources_url),
      field("tools", true,
            [&m](Reader& r) -> Result<void> {
              auto v = VXL_TRY(r.map<ToolEntry>(read_tool));
              m.tools = std::move(v);
              return {};
            }),
  };
  VXL_TRY(strict::read_document(bytes, "Manifest", fields));
  return m;
}

// Meant for comparing catalogues by value. The signature covers the downloaded bytes, so this text
// cannot stand in for them in the cache.
std::string write_manifest(const Manifest& m) {
  std::string out = "{";
  put_key(out, "schema");
  out += std::to_string(m.schema);
  out += ',';
  put_key(out, "bundle");
  strict::append_quoted(out, m.bundle);
  out += ',';
  put_key(out, "releaseUrl");
  strict::append_quoted(out, m.release_url);
  out += ',';
  put_key(out, "sourcesUrl");
  strict::append_quoted(out, m.sources_url);
  out += ',';
  put_key(out, "tools");
  out += '{';
  bool first = true;
  for (const auto& [id, tool] : m.tools) {
    if (!first) out += ',';
    first = false;
    put_key(out, id);
    write_tool(out, tool);
  }
  out += "}}";
  return out;
}

Result<BundleConfig> read_bundle_config(std::string_view text_in) {
  BundleConfig c;
  const std::array fields{
      text("manifestUrl", true, c.manifest_url),
      text("fallbackBaseUrl", true, c.fallback_base_url),
      text("defaultBundle", true, c.default_bundle),
      text("publicKey", true, c.public_key),
  };
  VXL_TRY(strict::read_document(text_in, "BundleConfig", fields));
  return c;
}

// Missing parts stay 0, so "10.15" gives (10, 15, 0) and compares equal to "10.15.0".
std::optional<OsVersion> parse_os_version(std::string_view text) {
  std::array<std::uint32_t, 3> parts{0, 0, 0};
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 3 || piece.empty()) return std::nullopt;
    for (char c : piece) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The digits are already checked, so what fails here is a number too large for 32 bits, such
    // as 4294967296.
    if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
    parts[count++] = value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts[0] == 0) return std::nullopt;
  return OsVersion{parts[0], parts[1], parts[2]};
}

// A result is never empty: the first piece has at least one character and is neither "." nor "..".
// For example "bin\./tool/" splits into "bin", ".", "tool" and "", and gives {"bin", "tool"}.
std::optional<std::vector<std::string>> plain_relative_components(std::string_view path) {
  if (path.empty() || is_path_separator(path[0])) return std::nullopt;
  auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // Refuses "C:\x" and also the drive-relative "C:x", which has no separator after the colon.
  if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') return std::nullopt;
  std::vector<std::string> out;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    std::size_t end = start;
    while (end < path.size() && !is_path_separator(path[end])) ++end;
    std::string_view piece = path.substr(start, end - start);
    // Refused even where the path would stay inside its folder, as in "a/../b", because components
    // are never resolved against each other.
    if (piece == "..") return std::nullopt;
    if (first && piece == ".") return std::nullopt;
    if (!piece.empty() && piece != ".") out.emplace_back(piece);
    first = false;
    if (end >= path.size()) break;
    start = end + 1;
  }
  return out;
}

// Answers the first rule broken, in the order bin, asset, minimum version. Both path rules share
// one message, and an absent minimum version passes.
Result<void> check_asset_rules(std::string_view tool, std::string_view platform_key, const PlatformAsset& asset) {
  auto unsafe = [&] { return std::unexpected(fmt::format("Unsafe path for {} on {}", tool, platform_key)); };
  if (!plain_relative_components(asset.bin)) return unsafe();
  if (asset.asset.find_first_of("/\\") != std::string::npos) return unsafe();
  if (asset.minimum_os && !parse_os_version(*asset.minimum_os))
    return std::unexpected(fmt::format("Invalid minimum operating-system version for {} on {}", tool, platform_key));
  return {};
}

bool catalogue_address_configured(const BundleConfig& config) {
  std::string_view url = config.manifest_url;
  auto scheme = url.find("://");
  if (url.empty() || scheme == std::string_view::npos) return false;
  auto host = url.substr(scheme + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  // User information may itself hold a colon, so it has to go before the port is cut at the first
  // colon.
  if (auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  // A bracketed IPv6 host is full of colons and is kept whole, port included; it only has to
  // differ from the reserved name.
  if (!host.starts_with('[')) host = host.substr(0, host.find(':'));
  while (host.ends_with('.')) host.remove_suffix(1);
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  // Host names ignore case, so the comparison is made on the lowered text.
  auto name = lower(host);
  return !name.empty() && name != "invalid" && !name.ends_with(".invalid");
}

}  // namespace vxl::tool_install
