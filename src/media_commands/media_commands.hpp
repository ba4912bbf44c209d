#pragma once
// The media module inside the program: its FFmpeg rewrites (transparency, the 7.1 channel
// layout) installed into the local tool runner, and the probe command.
#include "shell/command.hpp"

namespace vxl::media {

// Call once at start-up, before the first window exists.
void install_media_services();
// probe_media_streams {filePath} → MediaProbeResult.
void register_media_commands(shell::CommandTable& table);

}  // namespace vxl::media
