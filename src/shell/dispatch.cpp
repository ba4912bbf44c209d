#include "shell/dispatch.hpp"

#include <exception>
#include <memory>

#include "shell/app.hpp"

namespace vxl::shell {

namespace {

Answer run_body(App& app, const Command& command, Invocation& invocation) {
  Call call(app, invocation.command, invocation.label, std::move(invocation.args));
  try {
    return command.body(call);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace

bool dispatch(App& app, const CommandTable& table, Invocation invocation) {
  const Command* command = table.find(invocation.command);
  if (!command) return false;
  if (command->mode == Mode::Sync) {
    auto answer = run_body(app, *command, invocation);
    invocation.respond(std::move(answer));
    return true;
  }
  // The task owns the invocation; the table outlives every task (it lives for the process).
  auto owned = std::make_shared<Invocation>(std::move(invocation));
  auto started = app.spawn([&app, command, owned] {
    auto answer = run_body(app, *command, *owned);
    owned->respond(std::move(answer));
  });
  if (!started) owned->respond(std::unexpected(std::move(started.error())));
  return true;
}

}  // namespace vxl::shell
