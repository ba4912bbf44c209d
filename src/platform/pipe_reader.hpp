#pragma once
// A dedicated thread that drains one pipe to its end, so a child never stalls on a full
// pipe. The end comes when every holder of the write end has closed it: the child and any
// descendant that inherited it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/unique_fd.hpp"

namespace vxl::platform {

class PipeReader {
 public:
  struct Result {
    std::string bytes;                 // every byte read, in order (Keep::Tail: the last ones; none with Keep::Nothing)
    std::optional<std::string> error;  // a read error ended the reading
    bool failed = false;               // the thread ended abnormally (an exception escaped)
    bool over_limit = false;           // more than the limit arrived; `bytes` holds the first `limit`
  };
  struct Sink {
    std::function<void(std::string_view)> on_bytes;  // each read, on the reader thread
    std::function<void()> on_end;                    // once, after the last read
    std::function<void()> on_limit;                  // once, when a read passes the limit
  };

  // Keep::Nothing serves a sink that keeps what it needs itself, so a long output costs no
  // memory here. Keep::Tail keeps the last kTailBytes to twice that, starting at a line
  // start where one falls in them: what a failed tool said last, at a bounded cost.
  enum class Keep { Bytes, Tail, Nothing };
  static constexpr std::size_t kTailBytes = 64 * 1024;

  // Starts the thread; throws std::system_error when the system refuses a thread.
  PipeReader(UniqueFd pipe, std::size_t chunk_size, Sink sink = {}, Keep keep = Keep::Bytes);
  // Keep::Bytes up to `limit` bytes: the read that passes it ends the reading, on_limit runs
  // (the owner of the writer ends it there) and the pipe is closed, so a writer out of reach
  // meets a broken pipe instead of filling memory here.
  PipeReader(UniqueFd pipe, std::size_t chunk_size, std::size_t limit, Sink sink);
  PipeReader(PipeReader&&) noexcept = default;
  PipeReader& operator=(PipeReader&&) noexcept = default;
  // A reader still running is detached: it owns its state and ends with the pipe.
  ~PipeReader();

  Result join();
  // Waits until the reading has ended or the deadline has passed; answers whether it ended.
  [[nodiscard]] bool wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  struct State {
    UniqueFd pipe;
    std::size_t chunk_size;
    Sink sink;
    Keep keep = Keep::Bytes;
    std::size_t limit = 0;  // 0: none
    Result result;
    std::mutex mutex;
    std::condition_variable ended_cv;
    bool ended = false;
  };
  PipeReader(UniqueFd pipe, std::size_t chunk_size, Sink sink, Keep keep, std::size_t limit);
  static void run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> m_state;
  std::thread m_thread;
};

}  // namespace vxl::platform
