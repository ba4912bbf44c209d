// What the benchmarks share for timing a converter through the path the main window takes (a
// registered conversion whose work runs in the helper child the program starts) against the
// command a user would run: both run in turns, so a busy machine slows both alike, and the
// medians are compared, of the time on the clock and of the processor time (this process's
// threads and its children's, user and system), which a loaded machine disturbs far less.
#pragma once
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <vector>

#include "conversion_helper/helper_parent.hpp"
#include "conversion_helper/resident_helper.hpp"
#include "conversion_jobs/registry.hpp"

extern char** environ;

namespace vxl::bench {

inline double seconds_of(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs a program directly (no shell) with its output discarded; exits the benchmark on failure.
inline void run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = 0;
  bool ok = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0 &&
            ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", argv[0].c_str());
    std::exit(1);
  }
}

// How the program starts `helper`: through its resident helper when it is the helper executable
// (the program itself in helper mode is started for each conversion), or, with `resident`
// false, started for each conversion whatever it is.
inline conversion_helper::HelperLaunch launch_of(const std::string& helper, bool resident = true) {
  auto name = helper.substr(helper.rfind('/') + 1);
  return {helper, resident && name == conversion_helper::kHelperProgramName};
}

// One request through the helper child, as `convert_vector_graphic` and `convert_cbr_archive`
// run it for a window's conversion: begun, helper child started (forked by the resident
// helper, or `resident` false: a helper started for it) and read back, finished.
inline Json run_through_helper(const std::string& helper, const Json& request, bool resident = true) {
  static int counter = 0;
  std::string id = "bench-" + std::to_string(++counter);
  if (!conversion_jobs::begin_conversion("main", id)) std::exit(1);
  auto answer = conversion_helper::run_native_helper("main", id, request, launch_of(helper, resident));
  (void)conversion_jobs::finish_conversion("main", id);
  if (!answer) {
    std::fprintf(stderr, "helper run failed: %s\n", answer.error().c_str());
    std::exit(1);
  }
  return *answer;
}

// The resident helper's own processor time (its forks), which no rusage of ours counts.
inline double resident_processor_seconds() {
  pid_t pid = conversion_helper::resident_helper_pid();
  if (pid <= 0) return 0;
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r");
  if (!file) return 0;
  unsigned long long nanoseconds = 0;
  if (std::fscanf(file, "%llu", &nanoseconds) != 1) nanoseconds = 0;
  std::fclose(file);
  return nanoseconds / 1e9;
}

inline double processor_seconds() {
  double total = resident_processor_seconds();
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    ::getrusage(who, &usage);
    total += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

struct Medians {
  double clock;
  double processor;
};

// Medians of `runs` turns of each; `runs` is odd.
inline std::vector<Medians> interleaved(int runs, const std::vector<std::function<void()>>& contenders) {
  std::vector<std::vector<double>> clock(contenders.size()), processor(contenders.size());
  for (int i = 0; i < runs; ++i)
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      double before = processor_seconds();
      clock[k].push_back(seconds_of(contenders[k]));
      processor[k].push_back(processor_seconds() - before);
    }
  std::vector<Medians> medians;
  for (std::size_t k = 0; k < contenders.size(); ++k)
    medians.push_back({median(std::move(clock[k])), median(std::move(processor[k]))});
  return medians;
}

}  // namespace vxl::bench
