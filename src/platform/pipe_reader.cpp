/*
 * Drains a pipe on a thread of its own into a State shared with the PipeReader. The thread holds
 * its own reference, so the State outlives a reader that is destroyed and detached. While reading,
 * run() fills the result without the lock; join() takes it after the thread has ended, and
 * wait_until() looks only at the `ended` flag, which the mutex guards.
 */
#include "platform/pipe_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/os_error.hpp"

namespace vxl::platform {

namespace {

void keep_tail(std::string& bytes) {
  // Trimming waits until twice the tail has gathered, so the costly erase at the front does not
  // run on each read.
  if (bytes.size() <= 2 * PipeReader::kTailBytes) return;
  auto cut = bytes.size() - PipeReader::kTailBytes;
  // From a line start when one comes early in the tail; else at the cut, mid-line.
  auto line_start = bytes.find('\n', cut);
  // The line end must fall in the first 32 KiB of the 64 KiB tail, so at least half of it is left
  // after the cut.
  bool early = line_start != std::string::npos && line_start < cut + PipeReader::kTailBytes / 2;
  bytes.erase(0, early ? line_start + 1 : cut);
}

}  // namespace

PipeReader::PipeReader(UniqueFd pipe, std::size_t chunk_size, Sink sink, Keep keep)
    : PipeReader(std::move(pipe), chunk_size, std::move(sink), keep, 0) {}

PipeReader::PipeReader(UniqueFd pipe, std::size_t chunk_size, std::size_t limit, Sink sink)
    : PipeReader(std::move(pipe), chunk_size, std::move(sink), Keep::Bytes, limit) {}

PipeReader::PipeReader(UniqueFd pipe, std::size_t chunk_size, Sink sink, Keep keep, std::size_t limit)
    : m_state(std::make_shared<State>()) {
  m_state->keep = keep;
  m_state->limit = limit;
  m_state->pipe = std::move(pipe);
  m_state->chunk_size = chunk_size;
  m_state->sink = std::move(sink);
  // Everything in the State is set before this line, since run() reads it without the lock.
  m_thread = std::thread([state = m_state] { run(state); });
}

PipeReader::~PipeReader() {
  // Destroying a joinable std::thread would terminate the program.
  if (m_thread.joinable()) m_thread.detach();
}

bool PipeReader::wait_until(std::chrono::steady_clock::time_point deadline) {
  // A moved-from reader has no state and counts as ended.
  if (!m_state) return true;
  std::unique_lock lock(m_state->mutex);
  return m_state->ended_cv.wait_until(lock, deadline, [&] { return m_state->ended; });
}

PipeReader::Result PipeReader::join() {
  if (m_thread.joinable()) m_thread.join();
  if (!m_state) return {{}, {}, true};
  // The result is moved out, so it can be collected once.
  return std::move(m_state->result);
}

void PipeReader::run(const std::shared_ptr<State>& state) {
  try {
    std::vector<char> buffer(state->chunk_size, 0);
    for (;;) {
      ssize_t n = ::read(state->pipe.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // A broken pipe is an end like any other.
        if (errno != EPIPE) state->result.error = last_os_error_text();
        break;
      }
      if (n == 0) break;
      std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
      // The bytes held do not exceed the limit, so the subtraction cannot wrap. With a limit of 10
      // and 8 held, a read of 5 adds 2 and ends the reading; a read of 2 just fits and is not
      // over.
      if (state->limit > 0 && chunk.size() > state->limit - state->result.bytes.size()) {
        state->result.bytes.append(chunk.substr(0, state->limit - state->result.bytes.size()));
        state->result.over_limit = true;
        if (state->sink.on_limit) state->sink.on_limit();
        break;
      }
      if (state->keep != Keep::Nothing) state->result.bytes.append(chunk);
      if (state->keep == Keep::Tail) keep_tail(state->result.bytes);
      if (state->sink.on_bytes) state->sink.on_bytes(chunk);
    }
    state->pipe.reset();
    if (state->sink.on_end) state->sink.on_end();
    // Destroys the callbacks and what they captured before the end is announced.
    state->sink = {};
  } catch (...) {
    state->pipe.reset();
    state->sink = {};
    state->result.failed = true;
  }
  // Setting the flag under the mutex keeps a waiter from missing the notification between its
  // check and its sleep.
  std::lock_guard lock(state->mutex);
  state->ended = true;
  state->ended_cv.notify_all();
}

}  // namespace vxl::platform
