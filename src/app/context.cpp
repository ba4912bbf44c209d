/*
 * Parses the built-in JSON texts into the typed record the application starts from. The builder
 * reads the product fields, the window table, the updater settings and the grants in turn, and an
 * unusable value ends it with an exception, so no half-filled context is returned. Window lookups
 * later search the table held in that record.
 */
#include "app/context.hpp"

#include <charconv>
#include <stdexcept>

#include "config/builtin_config.hpp"

namespace vxl::app {

// Reads three unsigned numbers with a dot after the first two. Signs, spaces and numbers too large
// for unsigned are refused by from_chars, and leftover text by the final check: 2.0.1 is accepted,
// while 2.0 and 2.0.1-beta give none. Leading zeros pass, and the text field keeps them as
// written.
std::optional<SemanticVersion> parse_version(std::string_view text) {
  SemanticVersion out;
  out.text = std::string(text);
  unsigned* parts[] = {&out.major, &out.minor, &out.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  if (p != end) return std::nullopt;
  return out;
}

namespace {

// Label, url, title, width and height are required, and a missing one throws. The minimum sizes
// are left untouched when absent, and the remaining options fall back to the defaults given here.
shell::WindowConfig read_window(const Json& entry) {
  shell::WindowConfig definition;
  definition.label = entry.at("label").get<std::string>();
  definition.url = entry.at("url").get<std::string>();
  definition.title = entry.at("title").get<std::string>();
  definition.width = entry.at("width").get<double>();
  definition.height = entry.at("height").get<double>();
  if (entry.contains("minWidth")) definition.min_width = entry.at("minWidth").get<double>();
  if (entry.contains("minHeight")) definition.min_height = entry.at("minHeight").get<double>();
  definition.center = entry.value("center", false);
  definition.resizable = entry.value("resizable", true);
  definition.maximizable = entry.value("maximizable", true);
  definition.visible = entry.value("visible", true);
  definition.focus = entry.value("focus", true);
  definition.decorations = entry.value("decorations", true);
  definition.drag_drop = entry.value("dragDropEnabled", true);
  // "disabled" turns it off; "throttle" and "suspend" keep WebKit's own throttling.
  definition.background_throttling = entry.value("backgroundThrottling", std::string("throttle")) != "disabled";
  return definition;
}

}  // namespace

AppContext build_app_context(const assets::AssetTable* assets) {
  AppContext context;
  context.config = Json::parse(config::app_json());
  // Refers into the context's own copy of the document, so the fields below are copied out of it
  // and the configuration stays whole.
  const Json& c = context.config;
  context.product_name = c.at("productName").get<std::string>();
  auto version = parse_version(c.at("version").get<std::string>());
  if (!version) throw std::runtime_error("the built-in version does not parse");
  context.version = *version;
  context.identifier = c.at("identifier").get<std::string>();
  context.description = c.at("description").get<std::string>();
  for (const auto& entry : c.at("app").at("windows")) context.windows.push_back(read_window(entry));
  const auto& updater = c.at("plugins").at("updater");
  for (const auto& endpoint : updater.at("endpoints")) {
    auto url = endpoint.get<std::string>();
    // One endpoint without the https prefix stops the build of the context; it is not skipped.
    if (!url.starts_with("https://")) throw std::runtime_error("the built-in update endpoint does not parse");
    context.updater.endpoints.push_back(std::move(url));
  }
  context.updater.pubkey = updater.at("pubkey").get<std::string>();
  context.updater.require_signed_version = updater.at("requireSignedVersion").get<bool>();
  context.updater.install_mode = updater.at("windows").at("installMode").get<std::string>();
  auto grants = shell::Grants::parse(Json::parse(config::grants_json()));
  if (!grants) throw std::runtime_error(grants.error());
  context.grants = std::move(*grants);
  // Only the pointer is kept, so the table must outlive the context.
  context.assets = assets;
  return context;
}

// The result points into the context's window list, so it holds only while the context lives and
// that list is unchanged. With duplicate labels the first entry wins.
const shell::WindowConfig* window_config(const AppContext& context, std::string_view label) {
  for (const auto& definition : context.windows)
    if (definition.label == label) return &definition;
  return nullptr;
}

}  // namespace vxl::app
