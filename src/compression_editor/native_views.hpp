#pragma once
// The editor views that exist natively only on another system. The front end calls them on
// every platform, so each keeps its caller and argument checks here and then either accepts
// the call without effect or fails with the sentence that names the missing platform. Each
// body answers its first failed check.
#include "shell/command.hpp"

namespace vxl::compression_editor {

shell::CommandResult choose_quick_edit(shell::Call& call);
shell::CommandResult update_compression_preview(shell::Call& call);
shell::CommandResult choose_compression(shell::Call& call);
shell::CommandResult core_audio_source_precision(shell::Call& call);
shell::CommandResult update_app_preview(shell::Call& call);
shell::CommandResult sample_pdf_preview(shell::Call& call);
shell::CommandResult attach_app_preview(shell::Call& call);

}  // namespace vxl::compression_editor
