#pragma once
// The editor views that exist natively only on another system. The front end calls them on
// every platform, so each keeps its caller and argument checks here and then either accepts
// the call without effect or fails with the sentence that names the missing platform. Each
// body answers its first failed check.
#include "shell/command.hpp"

namespace vxl::compression_editor {

[[nodiscard]] Result<Json> choose_quick_edit(shell::Call& call);
[[nodiscard]] Result<Json> update_compression_preview(shell::Call& call);
[[nodiscard]] Result<Json> choose_compression(shell::Call& call);
[[nodiscard]] Result<Json> core_audio_source_precision(shell::Call& call);
[[nodiscard]] Result<Json> update_app_preview(shell::Call& call);
[[nodiscard]] Result<Json> sample_pdf_preview(shell::Call& call);
[[nodiscard]] Result<Json> attach_app_preview(shell::Call& call);

}  // namespace vxl::compression_editor
