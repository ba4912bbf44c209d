#pragma once
// The application context: the built-in configuration turned into one record at start-up,
// from which the shell is built. Fixed for the life of the process.
#include <memory>
#include <string>
#include <vector>

#include "shell/assets/asset_table.hpp"
#include "shell/grants.hpp"
#include "shell/json.hpp"
#include "shell/window.hpp"

namespace vxl::app {

struct SemanticVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  std::string text;
};

struct UpdateSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  bool require_signed_version = true;
  std::string install_mode;
};

struct AppContext {
  std::string product_name;
  SemanticVersion version;
  std::string identifier;
  std::string description;
  std::vector<shell::WindowConfig> windows;  // the window table: only `main`
  UpdateSettings updater;
  shell::Grants grants;
  const assets::AssetTable* assets = nullptr;
  Json config;  // the whole configuration document
};

// Builds the context from the built-in configuration; throws when a built-in value does not
// parse (start-up then ends the process with code 101).
AppContext build_app_context(const assets::AssetTable* assets);

// "2.0.0" → {2, 0, 0}; none for anything that is not major.minor.patch.
std::optional<SemanticVersion> parse_version(std::string_view text);

// The window-table entry with the label, or none.
const shell::WindowConfig* window_config(const AppContext& context, std::string_view label);

}  // namespace vxl::app
