#include "quick/install.hpp"

#include "quick/quick_state.hpp"

namespace vxl::quick {

void install(shell::Shell& shell) { shell.states().manage<QuickState>(); }

}  // namespace vxl::quick
