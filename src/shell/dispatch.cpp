#include "shell/dispatch.hpp"

#include <chrono>
#include <exception>
#include <memory>

#include "shell/app.hpp"
#include "shell/log.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

// The declared contract before the body: the window rule where it is checked first, every
// declared argument in order (the first failure answers), the window rule where it is
// checked after the arguments.
Result<void> admit(const Call& call, const CommandSpec& spec) {
  const auto& rule = spec.windows;
  bool refused = rule && !rule->allows(call.label());
  if (refused && rule->check == WindowCheck::BeforeArguments) return std::unexpected(rule->refusal);
  for (const auto& arg : spec.args) {
    if (auto bound = call.bind(arg); !bound) return bound;
  }
  if (refused) return std::unexpected(rule->refusal);
  return {};
}

Result<Json> run_checked(App& app, const Command& command, Invocation& invocation) {
  const auto& spec = command.spec;
  Call call(app, invocation.command, invocation.label, std::move(invocation.args),
            command.declared ? &spec.args : nullptr);
  try {
    if (command.declared) {
      VXL_TRY(admit(call, spec));
    }
    return spec.body(call);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

// Each command's name, window and time are traced (never its arguments: they hold paths).
Result<Json> run_body(App& app, const Command& command, Invocation& invocation) {
  const auto started = std::chrono::steady_clock::now();
  std::string name = invocation.command, label = invocation.label;
  auto answer = run_checked(app, command, invocation);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  logger("shell::dispatch")
      ->trace("{} from {}: {} in {} ms", name, label, answer ? "answered" : "refused", took.count());
  return answer;
}

}  // namespace

bool dispatch(App& app, const CommandTable& table, Invocation invocation) {
  const Command* command = table.find(invocation.command);
  if (!command) return false;
  if (command->spec.mode == Mode::Sync) {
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
