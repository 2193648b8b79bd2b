// The handlers' turns at a database file: one at a time, the others wait
// for it within their deadline, and none waits behind a turn that waits for
// another program's lock.
#include "varlumeevent/database_turns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/clock.h"

namespace {

// Liveness bound of a waiter's answer; the waiters' own deadlines lie far
// beyond it, so only the turn's release or refusal can answer them in time.
constexpr auto kAnswerBound = std::chrono::seconds(30);
std::int64_t farDeadline() { return platform::monotonicMilliseconds() + 600000; }

TEST(DatabaseTurns, OneTurnAtAFileAtATime) {
  VLDatabaseTurns turns;
  ASSERT_TRUE(turns.enter("a.db", farDeadline()));
  EXPECT_TRUE(turns.enter("b.db", farDeadline()));
  // The deadline has passed: no waiting.
  EXPECT_FALSE(turns.enter("a.db", platform::monotonicMilliseconds() - 1));
  auto waiter = std::async(std::launch::async, [&] { return turns.enter("a.db", farDeadline()); });
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  turns.leave("a.db");
  ASSERT_EQ(waiter.wait_for(kAnswerBound), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
  turns.leave("a.db");
  turns.leave("b.db");
  EXPECT_TRUE(turns.enter("a.db", platform::monotonicMilliseconds() - 1));
  turns.leave("a.db");
}

TEST(DatabaseTurns, NoneWaitsBehindATurnHeldByAnotherProgramsLock) {
  VLDatabaseTurns turns;
  ASSERT_TRUE(turns.enter("a.db", farDeadline()));
  auto waiter = std::async(std::launch::async, [&] { return turns.enter("a.db", farDeadline()); });
  turns.heldElsewhere("a.db");
  ASSERT_EQ(waiter.wait_for(kAnswerBound), std::future_status::ready);
  EXPECT_FALSE(waiter.get());
  EXPECT_FALSE(turns.enter("a.db", farDeadline()));  // nor does one that comes later
  EXPECT_TRUE(turns.enter("b.db", farDeadline()));   // another file is free
  // Once that turn is over, the file is tried again.
  turns.leave("a.db");
  EXPECT_TRUE(turns.enter("a.db", farDeadline()));
  turns.leave("a.db");
  turns.leave("b.db");
}

}  // namespace
