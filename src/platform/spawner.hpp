#pragma once
// Where every child of the program is forked: one thread that lives as long as the program,
// because the kernel sends PR_SET_PDEATHSIG when the thread that forked a child ends, not the
// process. Each child asks for SIGKILL on that parent's death between fork and exec, so a
// tool dies with the program even after kill -9, when no exit path runs.
//
// The thread also starts, once, a tree guardian: a small forked process of ours, in a group of
// its own, holding one end of a socket. Every child registers its process group there before
// it runs the tool, and the group is withdrawn just before the child is reaped. When the
// program ends in any way the socket closes and the guardian kills every group still listed,
// so a tool's own children that stayed in its group (a shell's background jobs, an encoder's
// workers) go too. What it cannot reach: a descendant that moved to a group or session of its
// own (setpgid, setsid) while the program was gone, and everything when the guardian itself
// was killed (then only the children's own death signal remains).
#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/resource_limits.hpp"
#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace vxl::platform {

// Everything the child needs, prepared before it starts: in it only system calls run.
struct LaunchPlan {
  enum class Stream { Inherit, Null, Fd };
  struct Wiring {
    Stream kind = Stream::Inherit;
    int fd = -1;  // Stream::Fd: duplicated onto the child's stream
  };
  std::string program;            // the resolved file to execute
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> env;   // "NAME=value"
  std::optional<std::string> cwd;
  Wiring out, err;
  // A network namespace of the child's own, with nothing in it but a loopback that is down:
  // no address, not even this machine's, can be reached. Unprivileged, the namespace is made
  // inside a user namespace of its own that maps the caller's ids onto themselves.
  bool isolate_network = false;
  std::string uid_map, gid_map;  // "<id> <id> 1", written by the child first in that user namespace
  ResourceLimits limits;         // taken on by the child just before its exec
  // When not empty, the files the child (and all it starts) may open for reading: those below
  // these paths (Landlock, where the kernel has it; elsewhere the child reads as it would).
  std::vector<std::string> readable;
};

// What a started child is.
struct Launched {
  pid_t pid = -1;
  // Asked to isolate the network and the system refused: the errno of the refusal, 0 else.
  int network_refused = 0;
};

// Starts the child on the spawner thread (sharing its memory until the exec, as vfork does) and
// executes; answers the pid, or the errno of the fork or of
// the child's set-up and exec (the child is reaped then). The child starts in a process group
// of its own with standard input from /dev/null, default signal dispositions, an empty signal
// mask and no descriptor of ours beyond 0-2. A refused network isolation does not stop the
// child: it runs as it would have without, and the answer says so.
[[nodiscard]] Result<Launched, int> launch(const LaunchPlan& plan);

// Withdraws a child's process group from the guardian. Called by the reaper just before the
// reap, while the zombie still holds the pid, so the number cannot have been reused.
void forget_process_group(pid_t leader);

// Lists with the guardian the group of a child the spawner did not start (one a helper of ours
// forked on the program's behalf), so that it goes with the program all the same.
void remember_process_group(pid_t leader);

// The guardian's pid, for tests; -1 when it could not be started.
pid_t tree_guardian_pid();

}  // namespace vxl::platform
