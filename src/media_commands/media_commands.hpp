#pragma once
// The media module inside the program: its FFmpeg rewrites (transparency, the 7.1 channel
// layout) installed into the local tool runner, and the probe command.
#include "shell/command.hpp"
#include "shell/shell.hpp"

namespace vxl::media {

// Plugs the rewrites into the tool runner's hooks. Once at start-up, after
// conversion_jobs::install.
void install(shell::Shell& shell);
// probe_media_streams {filePath} → MediaProbeResult.
void register_media_commands(shell::CommandTable& table);

}  // namespace vxl::media
