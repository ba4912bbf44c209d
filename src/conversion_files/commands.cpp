#include "conversion_files/commands.hpp"

#include <fmt/format.h>

#include "conversion_files/file_copy.hpp"
#include "conversion_files/file_scope_link.hpp"
#include "conversion_files/output_commit.hpp"
#include "conversion_files/path_rules.hpp"
#include "conversion_files/preview_admission.hpp"
#include "conversion_files/temp_files.hpp"
#include "pixel_budget/picture_size.hpp"
#include "platform/path_names.hpp"
#include "shell/app.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_files {

using shell::Call;
using shell::Mode;
namespace arg = shell::arg;

namespace {

template <class T>
Result<Json> value_or(Result<T> result) {
  if (!result) return std::unexpected(std::move(result).error());
  return Json(std::move(*result));
}

Result<Json> null_or(Result<void> result) {
  if (!result) return std::unexpected(std::move(result).error());
  return Json(nullptr);
}

// Bytes of Base64 reads whose answers have not reached the page yet (main thread only: the
// command is synchronous).
std::uint64_t base64_reads_held = 0;

Result<void> admit_base64_read(const std::string& path, std::uint64_t size, std::uint64_t& held) {
  auto mib = [](std::uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); };
  if (size > kBase64ReadBudget)
    return std::unexpected(
        fmt::format("Could not read file {}: it is {:.1f} MiB, more than the {} MiB one read may carry", path,
                    mib(size), kBase64ReadBudget >> 20));
  if (base64_reads_held + size > kBase64ReadBudget)
    return std::unexpected(
        fmt::format("Could not read file {}: {:.1f} MiB are being read already, and at most {} MiB are read at once",
                    path, mib(base64_reads_held), kBase64ReadBudget >> 20));
  base64_reads_held += size;
  held = size;
  return {};
}

Result<Json> commit_conversion_output(Call& call) {
  auto source = VXL_TRY(call.text("source"));
  auto destination = VXL_TRY(call.text("destination"));
  auto id = VXL_TRY(call.optional_text("conversionId"));
  // With `freeName` the result never replaces a file: it takes the first free "name (n).ext"
  // beside the destination, and the answer is the path it took. The page cannot look for that
  // name itself, as the file scope grants only the chosen path, not its neighbours.
  // `fileName` names the result in place of the destination's own name (several results saved
  // beside one chosen file).
  auto free_name = VXL_TRY(call.optional_boolean("freeName")).value_or(false);
  auto file_name = VXL_TRY(call.optional_text("fileName"));
  if (!is_inside_temp_dir(source)) return std::unexpected(std::string(kOutsideScope));
  bool in_temp = is_inside_temp_dir(destination);
  if (!in_temp && !scope_allows(call.app(), call.label(), "plugin:fs|write_file", destination))
    return std::unexpected(std::string(kOutsideScope));
  if (file_name) {
    if (!free_name) return std::unexpected(std::string("fileName is only taken together with freeName"));
    // One plain name: the result stays in the folder of the path the scope allowed.
    if (file_name->empty() || *file_name == "." || *file_name == ".." ||
        file_name->find_first_of(std::string_view("/\0", 2)) != std::string::npos)
      return std::unexpected("Invalid output file name: " + *file_name);
    auto folder = platform::parent_of(destination);
    if (!folder) return std::unexpected(std::string("Missing destination directory"));
    destination = platform::join_path(*folder, *file_name);
  }
  std::optional<std::string_view> conversion;
  if (id) conversion = *id;
  auto committed = VXL_TRY(commit_conversion_file(call.label(), conversion, source, destination,
                                                  free_name ? Destination::FreeName : Destination::Exact));
  if (!free_name) return Json(nullptr);
  // The page goes on using the result (reveal, preview) under its new name.
  if (!in_temp) scope_allow_file(call.app(), committed);
  return Json(std::move(committed));
}

// Reserved for development test runs; this build binds their arguments and answers only
// their sentences.
void add_debug_only(shell::CommandTable& table) {
  table.add({.name = "list_conversion_test_temp_files", .mode = Mode::Sync, .body = [](Call&) -> Result<Json> {
               return std::unexpected(std::string("Conversion-test temp snapshots are only available in debug builds"));
             }});
  table.add({.name = "remove_conversion_test_temp_file",
             .mode = Mode::Sync,
             .args = {arg::text("filePath"), arg::optional_text("protectedPath")},
             .body = [](Call&) -> Result<Json> {
               return std::unexpected(std::string("Conversion-test cleanup is only available in debug builds"));
             }});
  table.add({.name = "conversion_test_temp_file_exists",
             .mode = Mode::Sync,
             .args = {arg::text("filePath")},
             .body = [](Call&) -> Result<Json> {
               return std::unexpected(
                   std::string("Conversion-test temp-file inspection is only available in debug builds"));
             }});
}

}  // namespace

void register_conversion_files_commands(shell::CommandTable& table) {
  // Async bodies run on the task pool, so the copy never holds the main thread.
  table.add({.name = "commit_conversion_output",
             .mode = Mode::Async,
             .args = {arg::text("source"), arg::text("destination"), arg::optional_text("conversionId"),
                      arg::optional_boolean("freeName"), arg::optional_text("fileName")},
             .body = commit_conversion_output});
  table.add({.name = "write_temp_file",
             .mode = Mode::Sync,
             .args = {arg::bytes("fileBytes"), arg::optional_text("extension")},
             .body = [](Call& call) -> Result<Json> {
               auto bytes = VXL_TRY(call.bytes("fileBytes"));
               auto extension = VXL_TRY(call.optional_text("extension"));
               auto written = write_temp_file(bytes, extension);
               if (written) record_window_temp_file(call.label(), *written);
               return value_or(std::move(written));
             }});
  table.add({.name = "read_file_as_base64",
             .mode = Mode::Sync,
             .args = {arg::text("filePath")},
             .body = [](Call& call) -> Result<Json> {
               auto path = VXL_TRY(call.text("filePath"));
               std::uint64_t held = 0;
               auto text =
                   read_file_as_base64(path, [&](std::uint64_t size) { return admit_base64_read(path, size, held); });
               if (held > 0) {
                 // The answer is queued behind what the body posts; what that posts runs after it.
                 auto& app = call.app();
                 app.post([&app, held] { app.post([held] { base64_reads_held -= held; }); });
               }
               return value_or(std::move(text));
             }});
  table.add({.name = "remove_owned_temp_file",
             .mode = Mode::Sync,
             .args = {arg::text("filePath")},
             .body = [](Call& call) -> Result<Json> {
               auto path = VXL_TRY(call.text("filePath"));
               auto removed = remove_owned_temp_file(path);
               if (removed) forget_window_temp_file(path);
               return value_or(std::move(removed));
             }});
  table.add({.name = "copy_file_preserving_resources",
             .mode = Mode::Async,
             .args = {arg::text("source"), arg::text("destination")},
             .body = [](Call& call) -> Result<Json> {
               auto source = VXL_TRY(call.text("source"));
               auto destination = VXL_TRY(call.text("destination"));
               return null_or(copy_file_blocking(source, destination));
             }});
  table.add({.name = "allow_portable_preview",
             .mode = Mode::Sync,
             .args = {arg::text("path")},
             .body = [](Call& call) -> Result<Json> {
               auto path = VXL_TRY(call.text("path"));
               return null_or(allow_portable_preview(call.app(), call.label(), path));
             }});
  // What a picture's (or a movie's) header declares, so that the page can hold it to the pixel
  // budget before anything decodes it. Only a file the window may read, or one of the
  // converter's own temporary files (a step's input).
  table.add({.name = "read_picture_size",
             .mode = Mode::Async,
             .args = {arg::text("path")},
             .body = [](Call& call) -> Result<Json> {
               auto path = VXL_TRY(call.text("path"));
               if (!is_inside_temp_dir(path) && !scope_allows(call.app(), call.label(), "plugin:fs|read_file", path))
                 return std::unexpected(std::string("The file has not been selected for this window"));
               auto size = pixel_budget::picture_size_of_file(path);
               if (!size) return Json(nullptr);
               return Json{{"width", size->width}, {"height", size->height}};
             }});
  add_debug_only(table);
}

}  // namespace vxl::conversion_files
