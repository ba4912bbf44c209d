#pragma once
// The shell's restart after an update: the exit path runs as for any exit with code 0; once
// the single-instance lock is released, the start-up code starts the new program detached
// (its own session, standard input from /dev/null), so that it can take the lock itself.
#include <expected>
#include <optional>
#include <string>
#include "platform/result.hpp"

namespace vxl::shell {

class App;

// Remembers `program` and starts the exit path with code 0. Any thread.
void restart_into(App& app, std::string program);

// The program a restart asked for, once; none when no restart was asked for.
std::optional<std::string> take_requested_restart();

// Starts `program` without arguments, detached; answers its process id.
[[nodiscard]] Result<int> start_detached(const std::string& program);

}  // namespace vxl::shell
