#pragma once
// The program's wiring, read in one place: which module's state records are managed, which
// window handlers run and in which order, what fills the tool runner's hooks, what the shell's
// components are given, and the table of the program's own commands.
#include <string>

#include "app/context.hpp"
#include "shell/shell.hpp"

namespace vxl::app {

struct WiringOptions {
  // Where the store files live; empty: the application data folder.
  std::string store_folder;
};

// Plugs every module into the shell. Once, before the first window exists; the context
// becomes managed state.
void wire_program(shell::Shell& shell, AppContext context, const WiringOptions& options = {});

}  // namespace vxl::app
