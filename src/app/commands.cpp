#include "app/commands.hpp"

#include "app/test_hooks.hpp"
#include "conversion_jobs/commands.hpp"

namespace vxl::app {

const shell::CommandTable& command_table() {
  static const shell::CommandTable table = [] {
    shell::CommandTable t;
    register_test_hook_commands(t);
    conversion_jobs::register_conversion_jobs_commands(t);
    return t;
  }();
  return table;
}

bool invoke_handler(shell::App& app, shell::Invocation invocation) {
  auto length = invocation.command.size();
  if (length < 9 || length > 32) return false;
  return shell::dispatch(app, command_table(), std::move(invocation));
}

}  // namespace vxl::app
