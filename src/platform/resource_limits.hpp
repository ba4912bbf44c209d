#pragma once
// What one child may take of the machine, set in the child just before its exec, so that a
// runaway tool (a decompression bomb, a TeX loop) ends with a sentence instead of exhausting
// the machine.
//
// Memory is bounded by RLIMIT_DATA, the private writable memory a process maps (heap and
// anonymous mappings), not by RLIMIT_AS: address space that a program only reserves (a JIT's
// code area, a runtime's heap reservation, a sanitizer's shadow) counts against RLIMIT_AS
// although it costs nothing, so a limit there stops sound programs long before one that fills
// real memory. Past the limit an allocation fails: the tool reports it and exits, or aborts.
#include <cstdint>

namespace vxl::platform {

struct ResourceLimits {
  // How long after the processor-time limit a tool that does not stop at SIGXCPU is killed.
  static constexpr std::uint64_t kCpuGraceSeconds = 5;

  std::uint64_t data_bytes = 0;   // RLIMIT_DATA; 0: none
  std::uint64_t cpu_seconds = 0;  // RLIMIT_CPU, SIGXCPU when reached; 0: none
};

// The machine's physical memory in bytes (0 when the system does not say).
std::uint64_t machine_memory_bytes();

// The memory one conversion tool may take: half of the machine's memory, and never less than
// 4 GiB, so that a small machine still encodes video; 0 (none) in a sanitizer build.
std::uint64_t tool_memory_limit();

}  // namespace vxl::platform
