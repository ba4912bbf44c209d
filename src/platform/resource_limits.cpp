#include "platform/resource_limits.hpp"

#include <unistd.h>

#include <algorithm>

namespace vxl::platform {

std::uint64_t machine_memory_bytes() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::uint64_t tool_memory_limit() {
#if defined(__SANITIZE_ADDRESS__)
  // A sanitizer build's own children (the helper, the suites' stand-in programs) map a shadow
  // of terabytes as private writable memory at their start: no data limit can hold them, and
  // an address-space limit cannot either. Such a build runs its children without one.
  return 0;
#else
  // FFmpeg encoding 1080p with x264 maps 1.2 GiB of private memory (0.7 GiB resident) on 8
  // cores and fails under 1 GiB: a 4K encode needs some times that.
  constexpr std::uint64_t kFloor = std::uint64_t{4} << 30;
  return std::max(kFloor, machine_memory_bytes() / 2);
#endif
}

}  // namespace vxl::platform
