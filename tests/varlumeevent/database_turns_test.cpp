// The handlers' turns at a database file: readers share one, a writer has
// it alone, the others wait for it within their deadline, and none waits
// behind a turn that waits for another program's lock.
#include "varlumeevent/database_turns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/clock.h"

namespace {

constexpr VLTurnKind kReading = VLTurnKind::Reading;
constexpr VLTurnKind kWriting = VLTurnKind::Writing;

// Liveness bound of a waiter's answer; the waiters' own deadlines lie far
// beyond it, so only a turn given up or refused can answer them in time.
constexpr auto kAnswerBound = std::chrono::seconds(30);
std::int64_t farDeadline() { return platform::monotonicMilliseconds() + 600000; }
std::int64_t pastDeadline() { return platform::monotonicMilliseconds() - 1; }

TEST(DatabaseTurns, AWriterHasTheFileAloneAndReadersShareIt) {
  VLDatabaseTurns turns;
  ASSERT_TRUE(turns.enter("a.db", kWriting, farDeadline()));
  EXPECT_TRUE(turns.enter("b.db", kWriting, farDeadline()));  // another file is free
  EXPECT_FALSE(turns.enter("a.db", kReading, pastDeadline()));
  EXPECT_FALSE(turns.enter("a.db", kWriting, pastDeadline()));
  auto reader = std::async(std::launch::async, [&] { return turns.enter("a.db", kReading, farDeadline()); });
  turns.leave("a.db", kWriting);
  ASSERT_EQ(reader.wait_for(kAnswerBound), std::future_status::ready);
  EXPECT_TRUE(reader.get());
  EXPECT_TRUE(turns.enter("a.db", kReading, pastDeadline()));  // readers share the turn
  EXPECT_FALSE(turns.enter("a.db", kWriting, pastDeadline()));
  // A writer waits for the readers, and readers that come after it wait for it.
  auto writer = std::async(std::launch::async, [&] { return turns.enter("a.db", kWriting, farDeadline()); });
  while (turns.enter("a.db", kReading, pastDeadline())) turns.leave("a.db", kReading);
  turns.leave("a.db", kReading);
  turns.leave("a.db", kReading);
  ASSERT_EQ(writer.wait_for(kAnswerBound), std::future_status::ready);
  EXPECT_TRUE(writer.get());
  turns.leave("a.db", kWriting);
  turns.leave("b.db", kWriting);
  EXPECT_TRUE(turns.enter("a.db", kWriting, pastDeadline()));
  turns.leave("a.db", kWriting);
}

TEST(DatabaseTurns, NoneWaitsBehindATurnHeldByAnotherProgramsLock) {
  VLDatabaseTurns turns;
  ASSERT_TRUE(turns.enter("a.db", kReading, farDeadline()));
  auto writer = std::async(std::launch::async, [&] { return turns.enter("a.db", kWriting, farDeadline()); });
  turns.heldElsewhere("a.db");
  ASSERT_EQ(writer.wait_for(kAnswerBound), std::future_status::ready);
  EXPECT_FALSE(writer.get());
  // Nor does one that comes later, of either kind; another file is free.
  EXPECT_FALSE(turns.enter("a.db", kReading, farDeadline()));
  EXPECT_FALSE(turns.enter("a.db", kWriting, farDeadline()));
  EXPECT_TRUE(turns.enter("b.db", kWriting, farDeadline()));
  // Once no turn is left there, the file is tried again.
  turns.leave("a.db", kReading);
  EXPECT_TRUE(turns.enter("a.db", kWriting, farDeadline()));
  turns.leave("a.db", kWriting);
  turns.leave("b.db", kWriting);
}

}  // namespace
