#pragma once
// Ending a child's whole process tree: its process group plus every descendant still linked
// to it through /proc (a descendant may have moved to a group of its own). A grandchild that
// called setsid after its parent died is out of reach, as it is for any job runner.
#include <sys/types.h>

#include <string>
#include <vector>

namespace vxl::platform {

// Processes whose parent chain leads to the leader or to a member of its group.
std::vector<pid_t> process_descendants(pid_t leader);

// Stops the tree, gathers it again until nothing new appears (so nobody forks while it is
// being gathered), then kills every member. Answers false when the group could not be
// signalled at all.
[[nodiscard]] bool kill_process_group_tree(pid_t leader);

// Whether no process `pid` runs any more: none exists, or it is a zombie (state Z or X) that
// waits only for its parent to collect it. One that runs but is not ours to signal has not
// ended.
bool process_has_ended(pid_t pid);
// The state letter of /proc/<pid>/stat ('R', 'S', 'Z', …); '\0' when there is no such process.
char process_state(pid_t pid);
// The command name of a running process (/proc/<pid>/comm); empty when it has none or is gone.
std::string process_command_name(pid_t pid);
// This boot's identity (the kernel's boot id): a process id recorded under another one belongs
// to a process that has ended. Empty where the system does not tell.
std::string boot_id();

}  // namespace vxl::platform
