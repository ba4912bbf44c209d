// plugin:os|… — facts about the system the program runs on.
#include <sys/utsname.h>

#include <cstdlib>

#include "shell/components/path_text.hpp"
#include "shell/components/registration.hpp"
#include "shell/shell.hpp"

namespace vxl::shell {

namespace {

// The first variable that is set and not empty decides, even if it names no language: with
// LC_ALL=C and LANG=de_AT.UTF-8 the answer is null, not "de-AT".
Json system_locale() {
  // The variables in the order the C library consults them for messages.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, as it does for the C library.
    if (!value || !*value) continue;
    auto tag = paths::locale_tag(value);
    if (tag.empty()) return nullptr;
    return tag;
  }
  return nullptr;
}

// Makes a handler that ignores its call and answers with a copy of the text it holds.
Body constant(std::string value) {
  return [value = std::move(value)](Call&) -> Result<Json> { return value; };
}

}  // namespace

void register_os_operations(Shell& shell) {
  auto& table = shell.components();
  table.add("plugin:os|platform", Mode::Sync, constant("linux"));
  table.add("plugin:os|os_type", Mode::Sync, constant("linux"));
  table.add("plugin:os|family", Mode::Sync, constant("unix"));
  // Fixed text like its neighbours, not asked of the system, so a build for another architecture
  // has to change it.
  table.add("plugin:os|arch", Mode::Sync, constant("x86_64"));
  table.add("plugin:os|exe_extension", Mode::Sync, constant(""));
  table.add("plugin:os|version", Mode::Sync, [](Call&) -> Result<Json> {
    struct utsname name {};
    // `release` is the kernel's release, not the distribution's version. A failure gives an empty
    // string, so the page gets text either way.
    if (::uname(&name) != 0) return std::string();
    return std::string(name.release);
  });
  table.add("plugin:os|locale", Mode::Sync, [](Call&) -> Result<Json> { return system_locale(); });
}

}  // namespace vxl::shell
