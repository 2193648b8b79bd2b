/*
 * Checks the platform clock: utcCalendar's breakdown of seconds into calendar fields, pause's
 * refusal of negative times, and scaledWait's scaling of a wait by a percentage given as text.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_name.h"

namespace {

struct CalendarCase {
  std::int64_t seconds;
  platform::CalendarTime expected;
};

TEST(ClockTest, UtcCalendar) {
  // Months count from 0, so the leap day reads month 1, day 29, and second 0 falls on weekday 4;
  // the last case's 4102444799 exceeds 2147483647, the largest signed 32-bit value.
  const CalendarCase cases[] = {
      {0, {1970, 0, 1, 4, 0, 0, 0}},
      {951782400, {2000, 1, 29, 2, 0, 0, 0}},  // a leap day
      {1000000000, {2001, 8, 9, 0, 1, 46, 40}},
      {4102444799, {2099, 11, 31, 4, 23, 59, 59}},  // beyond 32-bit seconds
  };
  for (const CalendarCase& c : cases) {
    platform::CalendarTime t = platform::utcCalendar(c.seconds);
    EXPECT_EQ(t.year, c.expected.year) << c.seconds;
    EXPECT_EQ(t.month, c.expected.month) << c.seconds;
    EXPECT_EQ(t.day, c.expected.day) << c.seconds;
    EXPECT_EQ(t.weekday, c.expected.weekday) << c.seconds;
    EXPECT_EQ(t.hour, c.expected.hour) << c.seconds;
    EXPECT_EQ(t.minute, c.expected.minute) << c.seconds;
    EXPECT_EQ(t.second, c.expected.second) << c.seconds;
  }
}

// Either argument negative is refused; zero with a positive second argument passes.
TEST(ClockTest, PauseRefusesNegativeTimes) {
  EXPECT_TRUE(platform::pause(0, 1000));
  EXPECT_FALSE(platform::pause(-1, 0));
  EXPECT_FALSE(platform::pause(0, -1));
}

}  // namespace

namespace {

struct WaitCase {
  const char* percent;  // the variable's text; null: not set
  int value;
  int expected;
};

class ProgramWaits : public ::testing::TestWithParam<WaitCase> {};

TEST_P(ProgramWaits, AreScaledOnlyByAValidPercentage) {
  const WaitCase& c = GetParam();
  EXPECT_EQ(platform::scaledWait(c.value, c.percent), c.expected);
}

// Only a whole number from 1 to 100 scales the wait: 20 gives 9000 of 45000 and 9 of 45, while 1
// gives 1 for both 45 and 15 rather than 0; 0, 101, 1000, -5, 20x, empty or unset leave the wait
// as it is.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramWaits,
                         ::testing::Values(WaitCase{nullptr, 45000, 45000}, WaitCase{"", 45000, 45000},
                                           WaitCase{"20", 45000, 9000}, WaitCase{"20", 45, 9},
                                           WaitCase{"100", 45, 45}, WaitCase{"1", 45, 1},
                                           WaitCase{"1", 15, 1}, WaitCase{"0", 45, 45},
                                           WaitCase{"101", 45, 45}, WaitCase{"-5", 45, 45},
                                           WaitCase{"20x", 45, 45}, WaitCase{"1000", 45, 45}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) {
                           // A null percent is named unset, since it cannot be joined into a
                           // string.
                           const char* percent = info.param.percent;
                           return caseName(info.index, percent == nullptr ? "unset" : "percent " + std::string(percent));
                         });

}  // namespace
