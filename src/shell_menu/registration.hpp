#pragma once
// The verb tree of the right-click menu in the per-user key tree: building it from a menu
// description, writing it, the fingerprint that skips an unchanged rewrite, removing it, and
// the status record the screens poll.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.hpp"
#include "shell/json.hpp"
#include "shell_menu/menu_description.hpp"
#include "platform/result.hpp"

namespace vxl::shell_menu {

inline constexpr const char* kAssociations = "Software\\Classes\\SystemFileAssociations";
inline constexpr const char* kSignatureKey = "Software\\Vextrel\\RightClick";
inline constexpr const char* kConvertVerb = "Vextrel.Convert";
inline constexpr const char* kCompressVerb = "Vextrel.Compress";
// Single entries, without a cascade: they open the quick editor on the files.
inline constexpr const char* kCropVerb = "Vextrel.Crop";
inline constexpr const char* kTrimVerb = "Vextrel.Trim";
inline constexpr std::array<const char*, 4> kVerbs{kConvertVerb, kCompressVerb, kCropVerb, kTrimVerb};
inline constexpr std::uint32_t kSeparatorBefore = 0x20;

// Where a file manager's menu entries went.
struct MenuPlace {
  std::string file_manager;  // "KDE", "Nemo", "Nautilus"
  std::string folder;
  bool operator==(const MenuPlace&) const = default;
};

struct ShellMenuStatus {
  std::string platform = "linux";
  bool supported = true;
  bool enabled = false;
  std::optional<std::string> reason;
  std::vector<MenuPlace> places;  // while enabled
};
// {"platform","supported","enabled","reason","places":[{"fileManager","folder"}]}, an absent
// reason as null.
Json status_json(const ShellMenuStatus& status);

struct RegistryEntry {
  std::string path;
  std::vector<std::pair<std::string, platform::RegistryData>> values;  // "" is the default value
};

// The whole verb tree of one description, in write order; `executable` goes into every
// command line and icon.
std::vector<RegistryEntry> build_registry_entries(const ShellMenu& menu, const std::string& executable);

// 16 lower-case hex digits: SipHash-1-3 (zero key) over the compact, key-sorted JSON of the
// menu, 0xFF, the executable path, 0xFF.
std::string shell_menu_fingerprint(const Json& menu, const std::string& executable);

// Full Unicode upper-casing (the root locale: "ß" becomes "SS").
std::string upper_case(const std::string& text);

// The file managers' menus rendered from the verb tree.
struct RenderedMenus {
  // Renders the tree into them; the sentence of the first failure.
  std::function<Result<void>()> render;
  // Where the last rendering put them; none when a file it wrote is missing (or nothing was
  // ever rendered).
  std::function<std::optional<std::vector<MenuPlace>>()> places;
};

// What a registration needs of the system.
struct ShellMenuHost {
  platform::Registry& registry;
  // The program's own path, or the operating-system error text.
  std::function<Result<std::string>()> executable;
  // After every completed change of the verbs the file managers' menus follow; none in a host
  // that has only the key tree.
  std::optional<RenderedMenus> menus;
};

// Registrations are serialised within the process: two at once would interleave their removals
// and writes. The fingerprint is stored once the verbs are written and the menus rendered, so
// an unchanged description is skipped only while the menus it rendered are all in place;
// missing menu files are rendered again.
[[nodiscard]] Result<ShellMenuStatus> register_shell_menu(ShellMenuHost& host, bool enabled, const Json& menu);

// Enabled while the verbs exist and, with rendered menus, every file of them is in place.
ShellMenuStatus current_shell_menu_status(platform::Registry& registry,
                                          const std::optional<RenderedMenus>& menus = std::nullopt);
// The png, else the jpg convert cascade exists.
bool shell_key_exists(platform::Registry& registry);
// Removes every verb of ours under every extension of the user; never fails.
void cleanup_shell_verbs(platform::Registry& registry);
std::optional<std::string> read_shell_menu_signature(platform::Registry& registry);
// None deletes the signature key with all it holds; failures are ignored.
void write_shell_menu_signature(platform::Registry& registry, const std::optional<std::string>& fingerprint);
// In order; the first failure answers "<key path>: <error>" or "<key path>\<value name>: <error>",
// and what was written before it stays.
[[nodiscard]] Result<void> write_registry_entries(platform::Registry& registry,
                                                  const std::vector<RegistryEntry>& entries);

// /proc/self/exe, invalid UTF-8 replaced.
[[nodiscard]] Result<std::string> own_executable();

}  // namespace vxl::shell_menu
