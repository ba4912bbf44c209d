// The task pool's bound: waiting tasks beyond it queue instead of each taking a thread, and a
// thread that cannot be made is a sentence for the caller, not an abort.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "shell/task_pool.hpp"

using namespace vxl::shell;
using namespace std::chrono_literals;

namespace {

// Holds every task until opened, and records how many wait at once.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened_cv;
  bool opened = false;
  int waiting = 0;
  int most_waiting = 0;
  std::atomic<int> done{0};

  void pass() {
    std::unique_lock lock(mutex);
    most_waiting = std::max(most_waiting, ++waiting);
    opened_cv.wait(lock, [&] { return opened; });
    --waiting;
    ++done;
  }
  void open() {
    std::lock_guard lock(mutex);
    opened = true;
    opened_cv.notify_all();
  }
};

}  // namespace

TEST(TaskPool, WaitingTasksBeyondTheBoundQueueAndAllComplete) {
  std::atomic<int> threads{0};
  TaskPool pool({.start_thread = [&](std::function<void()> body) {
    ++threads;
    std::thread(std::move(body)).detach();
  }});
  Gate gate;
  for (int i = 0; i < 400; ++i) ASSERT_TRUE(pool.spawn([&] { gate.pass(); }));
  // Every worker the bound allows is busy, and no more were made.
  for (int i = 0; i < 2000 && gate.waiting < static_cast<int>(kMaxTaskThreads); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(gate.waiting, static_cast<int>(kMaxTaskThreads));
  EXPECT_EQ(threads.load(), static_cast<int>(kMaxTaskThreads));
  gate.open();
  ASSERT_TRUE(pool.wait_idle(20s));
  EXPECT_EQ(gate.done.load(), 400);
  EXPECT_EQ(gate.most_waiting, static_cast<int>(kMaxTaskThreads));
}

TEST(TaskPool, AThreadThatCannotBeMadeIsASentenceUnlessAWorkerIsLeft) {
  bool refuse = true;
  TaskPool pool({.max_threads = 4, .start_thread = [&](std::function<void()> body) {
                   if (refuse) throw std::system_error(EAGAIN, std::generic_category());
                   std::thread(std::move(body)).detach();
                 }});
  std::atomic<int> ran{0};
  auto refused = pool.spawn([&] { ++ran; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "cannot start a task: Resource temporarily unavailable");

  // With one worker alive, a refused thread only means waiting for that worker.
  refuse = false;
  Gate gate;
  ASSERT_TRUE(pool.spawn([&] { gate.pass(); }));
  refuse = true;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(pool.spawn([&] { ++ran; }));
  gate.open();
  ASSERT_TRUE(pool.wait_idle(10s));
  EXPECT_EQ(ran.load(), 5);
}
