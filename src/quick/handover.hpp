#pragma once
// Work that belongs to the main window: opening it (which ends background mode) and the files
// handed to it, waiting until its page takes them.
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/window.hpp"

namespace vxl::quick {

inline constexpr std::string_view kOpenFilesEvent = "main://open-files";

// Clears background mode first, whatever follows; then shows and focuses `main`, or builds it
// at its remembered size. Main thread.
[[nodiscard]] Result<void> open_main_window(shell::App& app);
// Allows each file in the scope, queues them all and tells `main`; a failure to open `main` is
// logged and the files keep waiting. Main thread.
void open_files_in_main_window(shell::App& app, const std::vector<std::string>& files);
// Everything waiting, in arrival order; the list is empty afterwards.
std::vector<std::string> take_open_files(shell::App& app);

}  // namespace vxl::quick
