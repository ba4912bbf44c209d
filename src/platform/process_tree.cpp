/*
 * Finds the processes that hang from a leader by reading /proc, signals them, and answers small
 * questions about a single process. process_descendants works on one pass over /proc;
 * kill_process_group_tree repeats it while freezing what it finds, and kills once the set stops
 * growing or its passes run out. Processes may vanish during a pass, so an entry that cannot be
 * read is skipped and is no error.
 */
#include "platform/process_tree.hpp"

#include <dirent.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <unordered_map>

namespace vxl::platform {

namespace {

struct ProcEntry {
  pid_t pid;
  pid_t ppid;
  pid_t pgrp;
};

bool read_stat(pid_t pid, ProcEntry& entry) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::ifstream file(path);
  std::string line;
  if (!std::getline(file, line)) return false;
  // The command name sits in parentheses and may hold anything, ')' included.
  auto close = line.rfind(')');
  // The state letter stands two places past the last ')': in "42 (a) b) S 1 42" that is the S. The
  // size check keeps that offset inside the line.
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  char state = 0;
  int ppid = 0, pgrp = 0;
  if (std::sscanf(line.c_str() + close + 2, "%c %d %d", &state, &ppid, &pgrp) != 3) return false;
  entry = {pid, ppid, pgrp};
  return true;
}

std::vector<ProcEntry> snapshot() {
  std::vector<ProcEntry> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (dirent* item = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(item->d_name, &end, 10);
    if (pid <= 0 || !end || *end != '\0') continue;
    ProcEntry entry{};
    if (read_stat(static_cast<pid_t>(pid), entry)) out.push_back(entry);
  }
  ::closedir(dir);
  return out;
}

}  // namespace

// Walks the parent links down from the leader and from the members of its group, so a member whose
// own parent has gone is still reached. The seen set lists a process once even when it is both
// member and child; the leader itself is left out.
std::vector<pid_t> process_descendants(pid_t leader) {
  auto entries = snapshot();
  std::unordered_map<pid_t, std::vector<pid_t>> children;
  std::vector<pid_t> pending{leader};
  for (const auto& e : entries) {
    children[e.ppid].push_back(e.pid);
    if (e.pgrp == leader && e.pid != leader) pending.push_back(e.pid);
  }
  std::set<pid_t> seen(pending.begin(), pending.end());
  std::vector<pid_t> out;
  while (!pending.empty()) {
    pid_t pid = pending.back();
    pending.pop_back();
    if (pid != leader) out.push_back(pid);
    for (pid_t child : children[pid]) {
      if (seen.insert(child).second) pending.push_back(child);
    }
  }
  return out;
}

bool kill_process_group_tree(pid_t leader) {
  // With 0 the negated pid below would address the caller's own group.
  if (leader <= 0) return false;
  // Frozen processes cannot fork, so the gathering below reaches a fixed point.
  ::kill(-leader, SIGSTOP);
  std::set<pid_t> tree;
  for (int pass = 0; pass < 8; ++pass) {
    bool grew = false;
    for (pid_t pid : process_descendants(leader)) {
      if (tree.insert(pid).second) {
        ::kill(pid, SIGSTOP);
        grew = true;
      }
    }
    if (!grew) break;
  }
  // SIGKILL ends stopped processes too, so none has to be continued first. The loop after it
  // reaches members that left the group; only the group's result is answered.
  bool group_signalled = ::kill(-leader, SIGKILL) == 0;
  for (pid_t pid : tree) ::kill(pid, SIGKILL);
  return group_signalled;
}

namespace {

std::string first_line_of(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

}  // namespace

char process_state(pid_t pid) {
  // "<pid> (<command>) <state> …": the command may hold spaces and parentheses, the last ")"
  // ends it.
  auto line = first_line_of("/proc/" + std::to_string(pid) + "/stat");
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return '\0';
  return line[close + 2];
}

// Signal 0 only probes. A refusal such as EPERM means the process exists, so its state decides; a
// state that cannot be read is '\0' and counts as not ended.
bool process_has_ended(pid_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  // A zombie has ended, whoever's it is: only its parent's wait is missing.
  char state = process_state(pid);
  return state == 'Z' || state == 'X';
}

std::string process_command_name(pid_t pid) { return first_line_of("/proc/" + std::to_string(pid) + "/comm"); }

std::string boot_id() {
  static const std::string id = first_line_of("/proc/sys/kernel/random/boot_id");
  return id;
}

}  // namespace vxl::platform
