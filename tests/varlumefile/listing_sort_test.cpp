// VLListingSort: entries come back whole and in bytewise name order, from
// memory for a small listing and merged from spilled runs for a large one.
#include "varlumefile/listing_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace {

// One size of listing: count entries are added, and spills says whether the spool folder must
// exist once they are all in.
struct SortCase {
  const char* label;
  int count;
  bool spills;  // more than one run
};

class ListingSortTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(ListingSortTest, EntriesComeBackWholeInBytewiseNameOrder) {
  ScratchFolder scratch;
  const std::string spool = scratch.path("temp/spool");
  std::vector<std::string> names;
  {
    VLListingSort sort(platform::fromSystemPath(spool));
    for (int i = 0; i < GetParam().count; ++i) {
      // Not added in name order; bytes above 0x7f sort after every letter.
      const int n = (i * 7919) % GetParam().count;
      platform::ListedEntry entry;
      // Every third n starts with the byte 0xe4 and the rest with 'a', so the name for n = 3 must
      // come after the one for n = 4 however the digits compare.
      entry.name = (n % 3 == 0 ? "\xe4" : "a") + std::to_string(n) + std::string(60, 'x');
      entry.isDirectory = n % 2 == 0;
      // Shifting by 33 puts every nonzero size above 32 bits, so a size kept in only 32 bits fails
      // the check below.
      entry.size = static_cast<std::uint64_t>(n) << 33;
      entry.modificationTime = -static_cast<std::int64_t>(n);
      names.push_back(entry.name);
      ASSERT_TRUE(sort.add(entry));
    }
    EXPECT_EQ(sort.count(), GetParam().count);
    EXPECT_EQ(std::filesystem::exists(spool), GetParam().spills);
    // std::string compares its chars as unsigned, which gives the bytewise order the walk must
    // match.
    std::sort(names.begin(), names.end());
    std::size_t next = 0;
    EXPECT_TRUE(sort.forEach([&](const platform::ListedEntry& entry) {
      EXPECT_LT(next, names.size());
      if (next >= names.size()) return false;
      EXPECT_EQ(entry.name, names[next++]);
      // substr(1) drops the one-byte prefix and stoi stops at the first 'x', so "a12xxx…" gives
      // 12.
      const int n = std::stoi(entry.name.substr(1));
      EXPECT_EQ(entry.isDirectory, n % 2 == 0);
      EXPECT_EQ(entry.size, static_cast<std::uint64_t>(n) << 33);
      EXPECT_EQ(entry.modificationTime, -static_cast<std::int64_t>(n));
      return true;
    }));
    EXPECT_EQ(next, names.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ListingSortTest,
                         ::testing::Values(SortCase{"Empty", 0, false}, SortCase{"InMemory", 1000, false},
                                           SortCase{"ManyRuns", 60000, true}),
                         [](const ::testing::TestParamInfo<SortCase>& info) { return std::string(info.param.label); });

TEST(ListingSortStop, AFalseFromTheCallerEndsTheWalk) {
  ScratchFolder scratch;
  VLListingSort sort(platform::fromSystemPath(scratch.path("temp/spool")));
  for (int i = 0; i < 3; ++i) {
    platform::ListedEntry entry;
    entry.name = std::to_string(i);
    sort.add(entry);
  }
  int seen = 0;
  // The second entry makes seen 2 and the callback answers false, so the third entry is never
  // handed over and forEach returns false.
  EXPECT_FALSE(sort.forEach([&seen](const platform::ListedEntry&) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2);
}

}  // namespace
