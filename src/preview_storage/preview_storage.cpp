/*
 * Turns the error text of a failed preview into a sentence for the user, and decides which windows
 * and files an editor command may work with. The sentence comes from an ordered list of phrase
 * rules with the free space judged between them. The selection check joins the window test to the
 * test of each file. Nothing is kept between calls.
 */
#include "preview_storage/preview_storage.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "conversion_files/file_scope_link.hpp"
#include "conversion_files/preview_admission.hpp"
#include "platform/temp_dir.hpp"
#include "platform/uuid_text.hpp"
#include "shell/log.hpp"
#include "platform/result.hpp"

namespace vxl::preview_storage {

namespace {

// Full lower-casing as far as the rules' phrases can meet it: ASCII, Latin-1 and the Kelvin
// sign (whose lower case is a plain "k"), so "UnableToWriteBlob" and "EXCEEDS LIMIT" match in
// any locale. Other bytes pass unchanged; none of them can form an ASCII phrase.
std::string lower_for_rules(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c + 32));
    } else if (text.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A KELVIN SIGN
      out.push_back('k');
      // Together with the loop's own step this passes all three bytes of the sign.
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::optional<std::uint64_t> temp_free_space() {
  struct statvfs info {};
  if (::statvfs(platform::temp_dir().c_str(), &info) != 0) return std::nullopt;
  // f_bavail counts blocks of f_frsize bytes. Both are widened before the product, so it is formed
  // in 64 bits: 20000 blocks of 4096 give 81920000.
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

bool below_preview_floor(std::optional<std::uint64_t> free_bytes) {
  // Exactly 67108864 bytes still passes.
  return free_bytes && *free_bytes < kPreviewMinFreeBytes;
}

std::string preview_failure_message(std::string_view error_text, std::optional<std::uint64_t> free_bytes) {
  shell::logger("app_lib::preview_storage")->warn("Preview generation failed: {}", error_text);
  std::string lower = lower_for_rules(error_text);
  auto has = [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; };
  if (has("no space left") || has("disk quota exceeded")) return std::string(kDiskMessage);
  // Stands before the write rule: "permission denied" with 10 MiB free gives the disk sentence,
  // since a nearly full volume is taken as the cause.
  if (below_preview_floor(free_bytes)) return std::string(kDiskMessage);
  if (has("unabletowrite") || has("permission denied")) return std::string(kWriteMessage);
  if (has("cache resources exhausted") || has("memory allocation") || has("exceeds limit"))
    return std::string(kTooLargeMessage);
  return std::string(kDecodeMessage);
}

std::string preview_failure_message(std::string_view error_text) {
  return preview_failure_message(error_text, temp_free_space());
}

bool is_quick_worker_window(std::string_view label) {
  constexpr std::string_view job = "quick-job-";
  if (label == "quick") return true;
  // The bare prefix leaves an empty text, which is no UUID, so it is refused.
  return label.starts_with(job) && platform::parses_as_uuid(label.substr(job.size()));
}

bool is_converter_window(std::string_view label) { return label == "main" || is_quick_worker_window(label); }

bool is_preview_temp_file(const std::string& path) { return conversion_files::is_preview_temp_file(path); }

bool is_absolute_path(std::string_view path) { return path.starts_with('/'); }

bool is_existing_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool scope_allows_file(shell::App& app, std::string_view label, const std::string& path) {
  return conversion_files::scope_allows(app, label, "plugin:fs|read_file", path);
}

bool is_selectable_file(shell::App& app, std::string_view label, const std::string& path) {
  // The order matters: a relative path must not reach stat, which would resolve it against the
  // working directory.
  return is_absolute_path(path) && is_existing_regular_file(path) && scope_allows_file(app, label, path);
}

Result<void> check_editor_selection(shell::App& app, std::string_view label, const std::vector<std::string>& files) {
  auto refused = [] { return std::unexpected(std::string(kEditorSelectionGone)); };
  if (!is_converter_window(label) || files.empty()) return refused();
  // One failing file refuses the whole list, and the caller is not told which.
  for (const auto& path : files)
    if (!is_selectable_file(app, label, path)) return refused();
  return {};
}

}  // namespace vxl::preview_storage
