/*
 * Holds the program to restart into while the application shuts down, and starts it afterwards.
 * restart_into stores the path and asks for the exit; the start-up code then takes it once and
 * hands it to start_detached.
 */
#include "shell/components/restart.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "shell/app.hpp"
#include "platform/result.hpp"

extern char** environ;

namespace vxl::shell {

namespace {

std::mutex g_mutex;
std::optional<std::string> g_program;

}  // namespace

// The inner block releases the lock before the exit begins, so code on the exit path can call
// take_requested_restart without blocking.
void restart_into(App& app, std::string program) {
  {
    std::lock_guard lock(g_mutex);
    g_program = std::move(program);
  }
  app.exit(0);
}

std::optional<std::string> take_requested_restart() {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_program, std::nullopt);
}

Result<int> start_detached(const std::string& program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error code itself instead of setting errno. The child inherits the
  // environment.
  int code = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (code != 0) return std::unexpected(std::string("Couldn't start ") + program + ": " + std::strerror(code));
  return pid;
}

}  // namespace vxl::shell
