#pragma once
// Quick convert's commands: the workers' job, busy state, file access, output names, progress,
// notifications, prompts and reveal, and the hand-over of files to the main window.
#include "shell/command.hpp"

namespace vxl::quick {

inline constexpr std::size_t kMaxRevealed = 200;

void register_quick_commands(shell::CommandTable& table);

// The paths quick_reveal shows: the existing absolute ones in the first kept path's folder,
// at most 200, in order; empty when the first kept path has no folder.
std::vector<std::string> reveal_selection(const std::vector<std::string>& paths);

}  // namespace vxl::quick
