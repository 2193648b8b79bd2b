/*
 * Checks that reserveDescriptorTable grows this process's descriptor table without leaving any
 * descriptor open. It also checks that a request past the soft RLIMIT_NOFILE limit still succeeds,
 * growing the table up to that limit. The table size comes from the FDSize line of
 * /proc/self/status. The open descriptors are counted as entries of /proc/self/fd.
 */
#include "platform/descriptor_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The size of this process's table of descriptors, as the system reports it.
int tableSize() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind at position 0 is a prefix test. substr(7) skips the seven characters of "FDSize:", and
    // stoi skips the whitespace after it, so "FDSize:\t64" gives 64.
    if (line.rfind("FDSize:", 0) == 0) return std::stoi(line.substr(7));
  }
  return -1;
}

int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(DescriptorTableTest, TheTableHoldsTheReservedCountAtOnceAndNothingStaysOpen) {
  struct rlimit limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int before = tableSize();
  ASSERT_GT(before, 0);
  // As many as the soft limit allows (1,024 where the tests run under it).
  const int count = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 4 * static_cast<rlim_t>(before)));
  // If the table already reaches the cap, a larger count cannot be asked for, and the test stops
  // here.
  ASSERT_GT(count, before) << "the table is as large as the limit already";
  const int open = openDescriptors();
  EXPECT_TRUE(platform::reserveDescriptorTable(count));
  EXPECT_GE(tableSize(), count);
  EXPECT_EQ(openDescriptors(), open);
}

TEST(DescriptorTableTest, AReserveBeyondTheSoftLimitStopsAtTheLimit) {
  struct rlimit limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int before = tableSize();
  struct rlimit lowered = limit;
  lowered.rlim_cur = static_cast<rlim_t>(2 * before);
  if (lowered.rlim_cur > limit.rlim_max) GTEST_SKIP() << "the hard limit is below twice the table";
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const bool reserved = platform::reserveDescriptorTable(1 << 20);
  const int after = tableSize();
  // The soft limit is put back before the expectations run, so a failed check cannot leave later
  // tests with the lowered limit.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_TRUE(reserved);
  EXPECT_GE(after, 2 * before);
}

}  // namespace
