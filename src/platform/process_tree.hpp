#pragma once
// Ending a child's whole process tree: its process group plus every descendant still linked
// to it through /proc (a descendant may have moved to a group of its own). A grandchild that
// called setsid after its parent died is out of reach, as it is for any job runner.
#include <sys/types.h>

#include <vector>

namespace vxl::platform {

// Processes whose parent chain leads to the leader or to a member of its group.
std::vector<pid_t> process_descendants(pid_t leader);

// Stops the tree, gathers it again until nothing new appears (so nobody forks while it is
// being gathered), then kills every member. Answers false when the group could not be
// signalled at all.
[[nodiscard]] bool kill_process_group_tree(pid_t leader);

}  // namespace vxl::platform
