/*
 * Puts the right-click menu into the registry tree and reports its state. register_shell_menu
 * drives the work: it compares a fingerprint of the description and the program path with the
 * stored one, and on a difference builds the entries, swaps them for the old verbs, renders the
 * file managers' menus and stores the new fingerprint. That last step marks the work as finished,
 * so it has to stay last. The status is read back from the tree and the rendered menus, not
 * remembered. A process-wide lock keeps registrations from overlapping.
 */
#include "shell_menu/registration.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/os_error.hpp"
#include "platform/utf8.hpp"
#include "shell/assets/siphash.hpp"
#include "shell_menu/command_line.hpp"
#include "platform/result.hpp"

namespace vxl::shell_menu {

using platform::RegistryData;

// An absent reason is written as null, so the member is there in either case.
Json status_json(const ShellMenuStatus& status) {
  Json out = Json::object();
  out["platform"] = status.platform;
  out["supported"] = status.supported;
  out["enabled"] = status.enabled;
  out["reason"] = status.reason ? Json(*status.reason) : Json(nullptr);
  Json places = Json::array();
  for (const auto& place : status.places)
    places.push_back({{"fileManager", place.file_manager}, {"folder", place.folder}});
  out["places"] = std::move(places);
  return out;
}

// Goes from UTF-8 to UTF-16, upper-cases there and goes back. The empty locale name selects ICU's
// root rules, so the result does not depend on the user's language. If a step fails, the text
// comes back unchanged.
std::string upper_case(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  // UTF-16 never needs more units than UTF-8 has bytes; the extra unit leaves room for a
  // terminator and keeps the buffer from being empty.
  std::vector<UChar> wide(text.size() + 1);
  int32_t length = 0;
  u_strFromUTF8Lenient(wide.data(), static_cast<int32_t>(wide.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return text;
  // Upper-casing can lengthen a text, as when one sharp s becomes SS. Three units for each input
  // unit cover the longest expansion.
  std::vector<UChar> upper(static_cast<std::size_t>(length) * 3 + 1);
  status = U_ZERO_ERROR;
  int32_t upper_length =
      u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), wide.data(), length, "", &status);
  if (U_FAILURE(status)) return text;
  std::string out(static_cast<std::size_t>(upper_length) * 4, '\0');
  int32_t out_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, upper.data(), upper_length, &status);
  if (U_FAILURE(status)) return text;
  out.resize(static_cast<std::size_t>(out_length));
  return out;
}

namespace {

// Created on first use, which C++ makes safe between threads. It orders calls within this process
// only.
std::mutex& registration_lock() {
  static std::mutex lock;
  return lock;
}

struct MenuTarget {
  std::string name;
  std::string format;
  std::string tool;
};

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again. An empty search text would match everywhere without end, hence the
// early return.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The flag is ours and bare; the value (a format or preset) is quoted, so that no text of the
// description can add an argument.
std::string verb_command(const std::string& executable, std::string_view flag,
                         const std::optional<std::string>& value = {}) {
  // For the format webp the line is the quoted program, --vxl-convert, the quoted webp, then --
  // and "%1". By the usual convention the bare -- ends the options, so a file name that begins
  // with a dash is not read as one.
  std::string line = quote_command_argument(executable) + " " + std::string(flag);
  if (value) line += " " + quote_command_argument(*value);
  return line + " -- \"%1\"";
}

RegistryData registry_text(std::string value) { return RegistryData::of_text(std::move(value)); }

void add_cascade(std::vector<RegistryEntry>& entries, const std::string& key, const std::string& caption,
                 const std::string& icon) {
  // Writes the cascade's own key only; the caller adds the items in the shell key below it.
  entries.push_back({key,
                     {{"MUIVerb", registry_text(caption)},
                      {"Icon", registry_text(icon)},
                      {"SubCommands", registry_text("")},
                      {"MultiSelectModel", registry_text("Player")}}});
}

void add_command(std::vector<RegistryEntry>& entries, const std::string& key, std::string line) {
  entries.push_back({key + "\\command", {{"", registry_text(std::move(line))}}});
}

}  // namespace

// Only builds the list and touches no registry, so it can run before the old verbs are removed. It
// relies on read_shell_menu having checked the texts, because extensions and formats go into key
// paths as they are.
std::vector<RegistryEntry> build_registry_entries(const ShellMenu& menu, const std::string& executable) {
  std::map<std::string, std::size_t> ranks;
  for (const auto& [key, formats] : menu.popular)
    for (std::size_t i = 0; i < formats.size(); ++i) {
      // A format in several popular lists keeps its best place: with the lists png, webp and webp,
      // jpg, the format webp gets rank 0, not 1.
      auto [at, added] = ranks.emplace(formats[i], i);
      if (!added) at->second = std::min(at->second, i);
    }
  const std::string icon = "\"" + executable + "\",0";
  std::vector<RegistryEntry> entries;

  for (const auto& [extension, arrays] : menu.targets) {
    std::vector<MenuTarget> targets;
    for (const auto& array : arrays) {
      if (array.empty()) continue;
      MenuTarget target{.name = {}, .format = array[0], .tool = array.size() > 1 ? array[1] : std::string()};
      auto rank = ranks.find(target.format);
      // The prefix sets the order: rank 0 gives 001_png, rank 1 gives 002_webp, a format in no
      // popular list gives 500_bmp, and 999_open closes the cascade. Popular formats stay ahead of
      // the rest as long as a list has fewer than 500 of them.
      target.name =
          rank == ranks.end() ? "500_" + target.format : fmt::format("{:03}_{}", rank->second + 1, target.format);
      targets.push_back(std::move(target));
    }
    // An extension without a usable target gets no cascade, not even the open entry.
    if (targets.empty()) continue;
    // The name already contains the format, so the tool decides only between two targets of the
    // same format.
    std::stable_sort(targets.begin(), targets.end(), [](const MenuTarget& a, const MenuTarget& b) {
      return std::tie(a.name, a.format, a.tool) < std::tie(b.name, b.format, b.tool);
    });
    const std::string cascade = fmt::format("{}\\.{}\\shell\\{}", kAssociations, extension, kConvertVerb);
    add_cascade(entries, cascade, menu.labels.convert_to, icon);
    bool previous_popular = false;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const auto& target = targets[i];
      // Popular here means listed for any key of the popular map, not just for this extension.
      const bool popular = ranks.contains(target.format);
      auto label = menu.format_labels.find(target.format);
      // Without a label, webp is shown as WEBP. With the needs text "needs {tool}" and the tool
      // text abc, it becomes "WEBP (needs abc)".
      std::string caption = label != menu.format_labels.end() ? label->second : upper_case(target.format);
      if (!target.tool.empty()) caption += " (" + replace_all(menu.labels.needs, "{tool}", target.tool) + ")";
      RegistryEntry entry{cascade + "\\shell\\" + target.name, {{"MUIVerb", registry_text(caption)}}};
      // Set where the popular group ends. The sort puts that group first, so the line appears at
      // most once, and not at all when the targets are all popular or none are.
      if (i > 0 && previous_popular && !popular)
        entry.values.emplace_back("CommandFlags", RegistryData::of_number(kSeparatorBefore));
      entries.push_back(std::move(entry));
      add_command(entries, cascade + "\\shell\\" + target.name,
                  verb_command(executable, "--vxl-convert", target.format));
      previous_popular = popular;
    }
    entries.push_back(
        {cascade + "\\shell\\999_open",
         {{"MUIVerb", registry_text(menu.labels.open)}, {"CommandFlags", RegistryData::of_number(kSeparatorBefore)}}});
    add_command(entries, cascade + "\\shell\\999_open", verb_command(executable, "--vxl-open"));
  }

  // The switch covers the compress cascades only; crop and trim below do not depend on it.
  if (menu.compress_enabled) {
    for (const auto& extension : menu.compress) {
      const std::string cascade = fmt::format("{}\\.{}\\shell\\{}", kAssociations, extension, kCompressVerb);
      add_cascade(entries, cascade, menu.labels.compress, icon);
      // The leading digits keep balanced ahead of smallest when the keys are ordered by name.
      for (const auto& [key, preset, caption] : {std::tuple{"1_balanced", "balanced", &menu.labels.balanced},
                                                 std::tuple{"2_smallest", "smallest", &menu.labels.smallest}}) {
        entries.push_back({cascade + "\\shell\\" + key, {{"MUIVerb", registry_text(*caption)}}});
        add_command(entries, cascade + "\\shell\\" + key,
                    verb_command(executable, "--vxl-compress", std::string(preset)));
      }
    }
  }

  // These verbs have no submenu: the command sits directly below the verb's own key, without a
  // nested shell key.
  for (const auto& [verb, flag, caption, extensions] :
       {std::tuple{kCropVerb, "--vxl-crop", &menu.labels.crop, &menu.crop},
        std::tuple{kTrimVerb, "--vxl-trim", &menu.labels.trim, &menu.trim}}) {
    for (const auto& extension : *extensions) {
      const std::string key = fmt::format("{}\\.{}\\shell\\{}", kAssociations, extension, verb);
      entries.push_back({key,
                         {{"MUIVerb", registry_text(*caption)},
                          {"Icon", registry_text(icon)},
                          {"MultiSelectModel", registry_text("Player")}}});
      add_command(entries, key, verb_command(executable, flag));
    }
  }
  return entries;
}

// Parsing into the sorted type makes two descriptions that differ only in member order give the
// same fingerprint; the order inside arrays still counts. Invalid UTF-8 is replaced in the first
// dump, as the parser would throw on it.
std::string shell_menu_fingerprint(const Json& menu, const std::string& executable) {
  // The plain JSON type keeps object members in byte order at every level.
  const nlohmann::json sorted = nlohmann::json::parse(menu.dump(-1, ' ', false, Json::error_handler_t::replace));
  std::string bytes = sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The byte 0xff cannot occur in UTF-8, so the end of the JSON text and the start of the path
  // cannot be confused. The path belongs in the hash because every command line contains it: a
  // moved program needs new verbs.
  bytes += '\xff';
  bytes += executable;
  bytes += '\xff';
  // Padded to 16 digits. A change to the hash or its input makes stored signatures differ, and the
  // next registration then writes the tree anew.
  return fmt::format("{:016x}", assets::siphash64<1, 3>(0, 0, bytes));
}

// A quick probe, not a full check: one convert verb on either extension is enough.
bool shell_key_exists(platform::Registry& registry) {
  for (const char* extension : {"png", "jpg"})
    if (registry.key_exists(fmt::format("{}\\.{}\\shell\\{}", kAssociations, extension, kConvertVerb))) return true;
  return false;
}

// Without rendered menus the tree alone decides. With them, the menu counts as enabled only if
// places() has an answer, so a lost menu file shows as disabled although the verbs are there.
ShellMenuStatus current_shell_menu_status(platform::Registry& registry, const std::optional<RenderedMenus>& menus) {
  ShellMenuStatus status{
      .platform = "linux", .supported = true, .enabled = false, .reason = std::nullopt, .places = {}};
  if (!shell_key_exists(registry)) return status;
  if (!menus) {
    status.enabled = true;
    return status;
  }
  auto places = menus->places();
  status.enabled = places.has_value();
  if (places) status.places = std::move(*places);
  return status;
}

void cleanup_shell_verbs(platform::Registry& registry) {
  // Goes through the extensions in the tree, not those of a description, so verbs of an extension
  // that the new menu no longer has are removed too. Other verbs below the same shell key stay.
  auto names = registry.subkeys(kAssociations);
  if (!names) return;
  for (const auto& name : *names) {
    const std::string shell = std::string(kAssociations) + "\\" + name + "\\shell";
    if (!registry.key_exists(shell)) continue;
    // Clean-up: a verb that cannot be removed is read as stale the next time.
    for (const char* verb : kVerbs) (void)registry.delete_tree(shell + "\\" + verb);
  }
}

// An absent or numeric value gives none, which equals no fingerprint, so the caller takes the tree
// for outdated.
std::optional<std::string> read_shell_menu_signature(platform::Registry& registry) {
  auto value = registry.query_value(kSignatureKey, "Signature");
  if (!value || value->type == platform::RegistryType::Number) return std::nullopt;
  return value->text;
}

void write_shell_menu_signature(platform::Registry& registry, const std::optional<std::string>& fingerprint) {
  if (!fingerprint) {
    (void)registry.delete_tree(kSignatureKey);  // clean-up: a stale signature only shows as stale
    return;
  }
  // A failure here is not reported. The signature is then missing, and the next registration does
  // the work again.
  if (registry.create_key(kSignatureKey))
    (void)registry.set_value(kSignatureKey, "Signature", registry_text(*fingerprint));
}

// Stops at the first failure and leaves the earlier entries in place. The message names the key,
// and for a value the key and the value's name.
Result<void> write_registry_entries(platform::Registry& registry, const std::vector<RegistryEntry>& entries) {
  for (const auto& entry : entries) {
    if (auto created = registry.create_key(entry.path); !created)
      return std::unexpected(fmt::format("{}: {}", entry.path, created.error()));
    for (const auto& [name, data] : entry.values)
      if (auto set = registry.set_value(entry.path, name, data); !set)
        return std::unexpected(fmt::format("{}\\{}: {}", entry.path, name, set.error()));
  }
  return {};
}

Result<ShellMenuStatus> register_shell_menu(ShellMenuHost& host, bool enabled, const Json& menu) {
  // Held for the whole call: between the fingerprint check and the last write, another
  // registration could otherwise replace the verbs.
  std::lock_guard serial(registration_lock());
  auto render = [&]() -> Result<void> {
    if (!host.menus) return {};
    return host.menus->render();
  };
  // Switching off needs neither the description nor the program path, so a faulty description
  // cannot prevent it.
  if (!enabled) {
    auto removed = host.registry.transaction(true, [](platform::Registry& tree) -> Result<void> {
      cleanup_shell_verbs(tree);
      write_shell_menu_signature(tree, std::nullopt);
      return {};
    });
    (void)removed;  // removal errors are swallowed, as each removal's own are
    // Runs even if the removal failed; the status below then shows what is really left in the
    // tree.
    VXL_TRY(render());
    return current_shell_menu_status(host.registry, host.menus);
  }
  auto executable = VXL_TRY(host.executable());
  const std::string fingerprint = shell_menu_fingerprint(menu, executable);
  // Both tests are needed: the signature alone would not notice that the verbs had been deleted
  // from the tree.
  if (shell_key_exists(host.registry) && read_shell_menu_signature(host.registry) == fingerprint) {
    auto status = current_shell_menu_status(host.registry, host.menus);
    if (status.enabled) return status;
    // The verbs are as described but menu files went missing: they are rendered again.
    VXL_TRY(render());
    return current_shell_menu_status(host.registry, host.menus);
  }
  // A refused description returns here, with the old verbs and their signature untouched.
  auto read = VXL_TRY(read_shell_menu(menu));
  // Everything that can be refused was refused before the old verbs go.
  auto entries = build_registry_entries(read, executable);
  // Carries an entry's error out of the lambda, which itself reports success so that the partial
  // tree is kept. The two checks after the transaction therefore tell apart an error of the
  // transaction and one of an entry.
  std::optional<std::string> failure;
  auto written = host.registry.transaction(true, [&](platform::Registry& tree) -> Result<void> {
    cleanup_shell_verbs(tree);
    // The old fingerprint goes with the old verbs: until this rendering has succeeded, no later
    // call may take the tree for finished.
    write_shell_menu_signature(tree, std::nullopt);
    if (auto wrote = write_registry_entries(tree, entries); !wrote) {
      failure = wrote.error();
      return {};  // what was written before the failure stays
    }
    return {};
  });
  if (!written) return std::unexpected(written.error());
  if (failure) return std::unexpected(*failure);
  // If this fails, the tree holds the new verbs but no signature, so the next call goes through
  // all the steps again.
  VXL_TRY(render());
  // A transaction of its own, because the fingerprint may be stored only once the rendering
  // between the two has succeeded.
  auto signed_tree = host.registry.transaction(true, [&](platform::Registry& tree) -> Result<void> {
    write_shell_menu_signature(tree, fingerprint);
    return {};
  });
  if (!signed_tree) return std::unexpected(signed_tree.error());
  return current_shell_menu_status(host.registry, host.menus);
}

Result<std::string> own_executable() {
  std::string buffer(PATH_MAX, '\0');
  auto length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length < 0) return std::unexpected(platform::last_os_error_text());
  // readlink adds no terminator and returns the length; without the cut, the path would carry the
  // buffer's zero bytes into each command line and the fingerprint.
  buffer.resize(static_cast<std::size_t>(length));
  return platform::decode_utf8_lossy(buffer);
}

}  // namespace vxl::shell_menu
