/*
 * Merges the catalogue, the detection results, the receipts and the verification notes into one
 * status row per known tool, then turns the rows and the install queue into JSON. tools_overview
 * looks up the sources for each id and passes them to tool_status, which decides what can be
 * installed or updated and how severe the notes are. A catalogue that could not be had does not
 * stop this: its error is recorded and the rows are built from the other sources. Nothing is kept
 * between calls, but the receipts are read from disk each time.
 */
#include "tool_install/overview.hpp"

#include "platform/program_lookup.hpp"

#include "tool_install/detection.hpp"
#include "tool_install/install_queue.hpp"
#include "tool_install/trust.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

namespace {

template <class T>
Json or_null(const std::optional<T>& value) {
  // An absent value becomes an explicit null, so the key is still there for the reader of the
  // JSON.
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

std::string builtin_tool_name(std::string_view id) {
  if (id == "ffmpeg") return "FFmpeg";
  if (id == "magick") return "ImageMagick";
  if (id == "pandoc") return "Pandoc";
  if (id == "libreoffice") return "LibreOffice";
  if (id == "tex") return "TeX (LaTeX)";
  // An id outside the five is shown as it is rather than refused.
  return std::string(id);
}

ToolStatus tool_status(std::string_view id, const ToolEntry* entry, const std::optional<DetectedTool>& detected,
                       const std::optional<Receipt>& receipt, const std::optional<std::string>& verification_note) {
  ToolStatus row;
  row.id = std::string(id);
  // Without a catalogue entry the row still gets a name and its detection result, while
  // installable and update_available stay false.
  row.name = entry ? entry->name : builtin_tool_name(id);
  row.detected = detected;
  row.installed = detected.has_value();
  std::vector<std::string> notes;
  bool warning = false;
  if (entry) {
    row.license = entry->license;
    row.homepage = entry->homepage;
    if (!entry->notes.empty()) notes.push_back(entry->notes);
    auto found = entry->platforms.find(std::string(kPlatformKey));
    if (found != entry->platforms.end()) {
      const auto& asset = found->second;
      row.bundle_version = asset.version;
      row.download_size = asset.size;
      row.origin = asset.origin;
      // An asset for this platform is not enough: its minimum system must be met as well. If it is
      // not, the reason joins the notes and the row becomes a warning.
      auto requirement = check_os_requirement(kPlatformKey, asset.minimum_os, std::nullopt);
      row.installable = requirement.has_value();
      if (!requirement) {
        notes.push_back(requirement.error());
        warning = true;
      }
      if (row.installable && detected) {
        if (detected->source == "managed") {
          // A managed tool without a receipt counts as outdated, since nothing shows which asset
          // it came from. With a receipt, a differing sha256 decides, not the version text.
          row.update_available = !receipt || receipt->sha256 != asset.sha256;
        } else if (detected->source == "bundle") {
          // Here a missing receipt means no update is offered; only a receipt with another sha256
          // does that. Tools from any other source keep update_available false.
          row.update_available = receipt && receipt->sha256 != asset.sha256;
        }
      }
    }
  }
  if (verification_note && !verification_note->empty()) {
    notes.push_back(*verification_note);
    warning = true;
  }
  // The line break goes before each note but the first, so two notes give "a\nb" and none gives an
  // empty text.
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (i) row.notes += '\n';
    row.notes += notes[i];
  }
  // A warning raised above outranks the severity of the catalogue entry; with neither, the text is
  // empty.
  row.severity = warning ? "warning" : entry ? entry->severity : "";
  return row;
}

ToolsOverview tools_overview(const Result<Manifest>& catalogue, const DetectionMap& detected,
                             const std::map<std::string, std::string>& verification_notes, InstallQueueState install) {
  ToolsOverview out;
  out.platform = std::string(kPlatformKey);
  if (catalogue) {
    out.bundle = catalogue->bundle;
    out.release_url = catalogue->release_url;
    out.sources_url = catalogue->sources_url;
  } else {
    out.bundle_error = catalogue.error();
  }
  for (auto id : kDetectedTools) {
    std::string key(id);
    // Stays null when the catalogue failed or lacks the tool. Otherwise it points into the
    // catalogue, which outlives the call to tool_status.
    const ToolEntry* entry = nullptr;
    if (catalogue) {
      auto found = catalogue->tools.find(key);
      if (found != catalogue->tools.end()) entry = &found->second;
    }
    auto det = detected.find(key);
    auto note = verification_notes.find(key);
    out.tools.push_back(
        tool_status(id, entry, det == detected.end() ? std::nullopt : det->second, read_receipt(id),
                    note == verification_notes.end() ? std::nullopt : std::optional<std::string>(note->second)));
  }
  // bundle_configured and package_manager are not set here and keep their defaults, true and none.
  out.install = std::move(install);
  return out;
}

Json to_json(const ToolStatus& s) {
  Json out = Json::object();
  out["id"] = s.id;
  out["name"] = s.name;
  out["installed"] = s.installed;
  out["detected"] = s.detected ? to_json(*s.detected) : Json(nullptr);
  out["bundleVersion"] = or_null(s.bundle_version);
  out["downloadSize"] = or_null(s.download_size);
  out["license"] = or_null(s.license);
  out["homepage"] = or_null(s.homepage);
  out["origin"] = or_null(s.origin);
  out["installable"] = s.installable;
  out["updateAvailable"] = s.update_available;
  out["notes"] = s.notes;
  out["severity"] = s.severity;
  return out;
}

Json to_json(const ToolsOverview& o) {
  Json out = Json::object();
  out["platform"] = or_null(o.platform);
  out["bundle"] = or_null(o.bundle);
  out["bundleError"] = or_null(o.bundle_error);
  out["releaseUrl"] = or_null(o.release_url);
  out["sourcesUrl"] = or_null(o.sources_url);
  Json tools = Json::array();
  for (const auto& row : o.tools) tools.push_back(to_json(row));
  out["tools"] = std::move(tools);
  out["install"] = to_json(o.install);
  out["bundleConfigured"] = o.bundle_configured;
  out["packageManager"] = or_null(o.package_manager);
  return out;
}

std::optional<std::string> system_package_manager(std::string_view search_path) {
  // Each pair holds the name to report and the program to look for, which differ for apt: finding
  // "apt-get" returns "apt". With several present, the earliest pair wins.
  for (const auto& [manager, program] : {std::pair{"apt", "apt-get"}, std::pair{"dnf", "dnf"},
                                         std::pair{"pacman", "pacman"}, std::pair{"zypper", "zypper"}})
    if (platform::find_program(program, search_path)) return std::string(manager);
  return std::nullopt;
}

}  // namespace vxl::tool_install
