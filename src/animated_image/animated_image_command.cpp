/*
 * Turns a window's request for an animated image into the path of an APNG copy, or null when the
 * input is not an animated WebP. The command body first checks the window, the path and the file
 * scope, then hands over to the blocking function. That function validates the file, looks up both
 * tools, reserves an output name and runs the preservation. The tool lookup and free-space query
 * arrive as callbacks, so the blocking part needs no app object.
 */
#include "animated_image/animated_image_command.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include "conversion_files/file_scope_link.hpp"
#include "conversion_files/preview_admission.hpp"
#include "conversion_files/random_names.hpp"
#include "conversion_jobs/registry.hpp"
#include "platform/temp_dir.hpp"
#include "platform/utf8.hpp"
#include "preview_storage/preview_storage.hpp"
#include "platform/result.hpp"
#include "tool_install/detection.hpp"

namespace vxl::animated_image {

namespace {

// Follows symbolic links, so a link to a regular file passes, while a folder, a device or a
// missing path does not.
bool is_existing_regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// The lookup lambda holds the app by reference, so the returned services must not outlive it.
AnimationServices default_animation_services(shell::App& app) {
  return {
      // The tool detection's program: the user's own, a managed copy or the system's.
      .find_tool = [&app](std::string_view tool) -> std::optional<std::string> {
        auto found = tool_install::detect_tool(app, tool);
        if (!found) return std::nullopt;
        return std::move(found->path);
      },
      .free_space = preview_storage::temp_free_space,
  };
}

Result<std::optional<std::string>> animated_image_blocking(const std::string& input, const std::string& label,
                                                           const std::optional<std::string>& conversion_id,
                                                           const AnimationServices& services) {
  // Validation comes before the tool lookup, so a file that is not an animated WebP gets its empty
  // answer even where neither tool is installed.
  auto layout = VXL_TRY(validate_animated_webp(input));
  if (!layout) return std::optional<std::string>{};

  auto magick = services.find_tool("magick");
  if (!magick) return std::unexpected(std::string("ImageMagick is needed to preserve this animated WebP"));
  auto ffmpeg = services.find_tool("ffmpeg");
  if (!ffmpeg) return std::unexpected(std::string("FFmpeg is needed to preserve this animation"));

  std::string output = platform::temp_dir() + "/stage-temp-" + conversion_files::random_uuid() + ".png";
  // Tracked before a tool can create the file; if tracking fails, the function returns with
  // nothing written yet.
  if (conversion_id) {
    VXL_TRY(conversion_jobs::track_conversion_path(label, *conversion_id, output));
  }
  PreserveRequest request{.input = input,
                          .output = output,
                          .layout = std::move(*layout),
                          .magick = std::move(*magick),
                          .ffmpeg = std::move(*ffmpeg),
                          .label = label,
                          .conversion_id = conversion_id};
  // A failed run may leave a partly written output behind, which the preservation does not remove,
  // so it is unlinked here before the error goes back.
  if (auto preserved = preserve_animated_image(request, services.free_space); !preserved) {
    ::unlink(output.c_str());
    return std::unexpected(preserved.error());
  }
  return platform::decode_utf8_lossy(output);
}

void register_animated_image_commands(shell::CommandTable& table) {
  table.add({.name = "prepare_animated_image",
             .mode = shell::Mode::Async,
             .args = {shell::arg::text("inputPath"), shell::arg::optional_text("conversionId")},
             .body = [](shell::Call& call) -> Result<Json> {
               auto input = VXL_TRY(call.text("inputPath"));
               auto id = VXL_TRY(call.optional_text("conversionId"));
               // One sentence covers a refused window, a bad or missing path and a path out of
               // scope, so the answer does not tell them apart.
               const auto refused = std::unexpected(std::string(kImageGone));
               if (!conversion_files::may_admit_previews(call.label())) return refused;
               // A relative path is refused because it would resolve against the process's working
               // directory.
               if (input.empty() || input.front() != '/' || !is_existing_regular_file(input)) return refused;
               if (!conversion_files::scope_allows(call.app(), call.label(), "plugin:fs|read_file", input) &&
                   !conversion_files::is_preview_temp_file(input))
                 return refused;
               // Exceptions thrown by the work become an ordinary error answer instead of leaving
               // the command body.
               try {
                 auto prepared =
                     VXL_TRY(animated_image_blocking(input, call.label(), id, default_animation_services(call.app())));
                 if (!prepared) return Json(nullptr);
                 return Json(*prepared);
               } catch (const std::exception& fault) {
                 return std::unexpected(std::string(fault.what()));
               }
             }});
}

}  // namespace vxl::animated_image
