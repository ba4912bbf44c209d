// Freed transfer buffers are handed back to the system once a burst of them adds up, one trim
// for the burst, and the count starts again after it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "shell/memory_return.hpp"

TEST(MemoryReturn, OneTrimPerBurstOnceTheThresholdIsReached) {
  std::vector<std::function<void()>> later;
  int trims = 0;
  vxl::shell::MemoryReturn memory(
      1000, [&](std::function<void()> fn) { later.push_back(std::move(fn)); }, [&] { trims += 1; });
  memory.released(600);
  EXPECT_TRUE(later.empty());
  memory.released(400);
  ASSERT_EQ(later.size(), 1u);
  // More released while the trim waits: still the one trim.
  memory.released(5000);
  EXPECT_EQ(later.size(), 1u);
  EXPECT_EQ(trims, 0);
  later.front()();
  EXPECT_EQ(trims, 1);
  // What was released before the trim ran is handed back with it.
  memory.released(999);
  EXPECT_EQ(later.size(), 1u);
  memory.released(1);
  ASSERT_EQ(later.size(), 2u);
  later.back()();
  EXPECT_EQ(trims, 2);
}
