// A main loop that stops turning is logged while it stands still, and again once it runs.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <chrono>
#include <thread>

#include "shell/log.hpp"
#include "shell/stall_watch.hpp"

using namespace std::chrono_literals;

TEST(StallWatch, LogsAStandingLoopAndItsRecovery) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto log = vxl::shell::logger("shell::stall");
  log->sinks().push_back(sink);
  log->set_level(spdlog::level::debug);
  auto lines = [&] { return sink->last_formatted(); };
  {
    vxl::shell::StallWatch watch(300ms);
    // Nothing turns the default context here: the loop stands.
    auto until = std::chrono::steady_clock::now() + 10s;
    while (lines().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NE(lines()[0].find("The main loop has not run for"), std::string::npos) << lines()[0];
    until = std::chrono::steady_clock::now() + 10s;
    while (lines().size() < 2 && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_NE(lines()[1].find("The main loop runs again"), std::string::npos);
  }
  log->sinks().pop_back();
  log->set_level(spdlog::level::off);
}
