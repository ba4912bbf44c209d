#pragma once
// Running one invocation of a command table, at once on the main thread (synchronous commands)
// or as a task of the pool (asynchronous ones): a declared command's window rule and arguments
// are checked in their declared order, then its body runs.
#include <expected>
#include <functional>
#include <string>

#include "platform/result.hpp"
#include "shell/command.hpp"
#include "shell/json.hpp"

namespace vxl::shell {

// Called exactly once, from any thread.
using Responder = std::function<void(Result<Json>)>;

struct Invocation {
  std::string command;
  std::string label;  // calling window
  Json args;          // the argument object
  Responder respond;
};

// Answers false, without responding, when the table has no command of that name.
[[nodiscard]] bool dispatch(App& app, const CommandTable& table, Invocation invocation);

}  // namespace vxl::shell
