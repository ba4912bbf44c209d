#pragma once
// The editor commands: metadata and posters of a selection, single poster frames, source
// headers, GIF preview movies, encoder pixel formats, and the native editor views, which this
// platform answers with their checks and a fixed sentence.
#include "shell/command.hpp"

namespace vxl::compression_editor {

void register_compression_editor_commands(shell::CommandTable& table);

}  // namespace vxl::compression_editor
