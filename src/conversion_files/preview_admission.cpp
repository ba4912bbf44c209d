/*
 * Decides whether a window may show a file as a preview and, if so, opens two scopes to it. The
 * window's label is checked first, then the file, then whether the window's file scope or the
 * temporary-file rule admits it.
 */
#include "conversion_files/preview_admission.hpp"

#include <sys/stat.h>

#include <cctype>

#include "conversion_files/file_scope_link.hpp"
#include "conversion_files/path_rules.hpp"
#include "platform/path_names.hpp"
#include "platform/utf8.hpp"
#include "platform/uuid_text.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_files {

bool is_preview_temp_file(const std::string& path) {
  auto parent = platform::parent_of(path);
  if (!parent || parent->empty()) return false;
  auto resolved_parent = canonical(std::string(*parent));
  auto temp = canonical_temp_dir();
  // Equality, not containment: a file in a subfolder of the temporary folder is refused.
  if (!resolved_parent || !temp || !platform::same_path(*resolved_parent, *temp)) return false;
  struct stat st {};
  // lstat looks at the entry itself, so a link does not pass as a regular file.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto name = platform::file_name(path);
  return name && platform::decode_utf8_lossy(*name).starts_with(kOwnedPrefix);
}

bool may_admit_previews(std::string_view label) {
  constexpr std::string_view kJob = "quick-job-";
  if (label == "main" || label == "quick") return true;
  return label.starts_with(kJob) && platform::parses_as_uuid(label.substr(kJob.size()));
}

Result<void> allow_portable_preview(shell::App& app, std::string_view label, const std::string& path) {
  // Each refusal gives the same text, so the caller cannot tell a missing file from a forbidden
  // one.
  auto refused = [] { return std::unexpected(std::string(kPreviewRefused)); };
  if (!may_admit_previews(label) || !path.starts_with('/')) return refused();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refused();
  if (!scope_allows(app, label, "plugin:fs|read_file", path) && !is_preview_temp_file(path)) return refused();
  auto resolved = canonical(path);
  if (!resolved) return refused();
  // Both scopes receive the resolved path, not the spelling the caller passed.
  app.state<shell::AssetScope>().allow(*resolved, false);
  // The front end also reads the preview through the file-access component.
  scope_allow_file(app, *resolved);
  return {};
}

}  // namespace vxl::conversion_files
