#pragma once
// Hands the heap's free pages back to the system once large buffers have gone. A file the page
// reads passes through this process (read, answered, streamed to the web process) and is freed;
// the allocator keeps such freed memory for later use, so a long list read in would leave the
// program many megabytes larger than it is idle. One trim follows a burst of releases, not one
// per buffer.
#include <cstddef>
#include <functional>
#include <mutex>

namespace vxl::shell {

class MemoryReturn {
 public:
  // `later` runs its function once, some time after it was called (on the main loop); `trim`
  // hands the free pages back.
  using Later = std::function<void(std::function<void()>)>;
  MemoryReturn(std::size_t threshold, Later later, std::function<void()> trim);

  // Buffers of `bytes` were freed: once they add up to the threshold, a trim is set off.
  void released(std::size_t bytes);

  // The process's own: trims 200 ms after 8 MiB were released, on the default main context.
  static MemoryReturn& process();

 private:
  void run();

  std::size_t m_threshold;
  Later m_later;
  std::function<void()> m_trim;
  std::mutex m_mutex;
  std::size_t m_pending = 0;
  bool m_set_off = false;
};

}  // namespace vxl::shell
