#include "updater/install.hpp"

#include "updater/update_state.hpp"

namespace vxl::updater {

void install(shell::Shell& shell) { shell.states().manage<UpdateState>(); }

}  // namespace vxl::updater
