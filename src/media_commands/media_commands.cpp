/*
 * Joins the media functions to the program: install stores two callbacks in the shell's
 * ToolRunHooks state, one rewriting FFmpeg arguments and one finishing the output from them, while
 * register_media_commands adds a command that probes a file and answers JSON. The rewrite and the
 * probe are both handed run_tool_with_platform as their runner.
 */
#include "media_commands/media_commands.hpp"

#include "conversion_jobs/tool_location.hpp"
#include "conversion_jobs/tool_run_hooks.hpp"
#include "media/alpha_args.hpp"
#include "media/channel_layout.hpp"
#include "media/decode_probe.hpp"
#include "media/input_args.hpp"
#include "media/platform_runner.hpp"
#include "media/probe_result.hpp"
#include "platform/result.hpp"

namespace vxl::media {

void install(shell::Shell& shell) {
  auto& hooks = shell.state<conversion_jobs::ToolRunHooks>();
  hooks.rewrite_ffmpeg_args = [](const std::string& program,
                                 std::vector<std::string> args) -> Result<std::vector<std::string>> {
    // The alpha step works on arguments whose inputs are already bounded; if bounding fails, its
    // error is returned and the alpha step doesn't run.
    auto bounded = VXL_TRY(bound_ffmpeg_inputs(std::move(args)));
    return alpha_args_blocking(program, std::move(bounded), run_tool_with_platform);
  };
  hooks.finish_ffmpeg_output = [](const std::vector<std::string>& args) { return finalize_run_channel_layout(args); };
}

void register_media_commands(shell::CommandTable& table) {
  table.add({.name = "probe_media_streams",
             .mode = shell::Mode::Async,
             .args = {shell::arg::text("filePath")},
             .body = [](shell::Call& call) -> Result<Json> {
               auto path = VXL_TRY(call.text("filePath"));
               auto probed = VXL_TRY(run_media_decode_probe(path, conversion_jobs::tool_program(call.app(), "ffmpeg"),
                                                            run_tool_with_platform));
               return Json::parse(media_probe_result_to_json(std::move(probed)));
             }});
}

}  // namespace vxl::media
