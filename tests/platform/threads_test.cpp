#include "platform/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "detached.h"
#include "platform/clock.h"
#include "platform/named_mutex.h"

namespace {

// Polls a condition for at most about ten seconds; its last value is the result.
template <typename Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 10000; ++i) {
    if (condition()) return true;
    platform::pause(0, 1000);
  }
  return condition();
}

// One start's work: notes the thread it ran on and, when given, a named
// mutex it takes (twice) and leaves held, or whether it could release it.
struct Task {
  std::promise<std::thread::id> ranOn;
  platform::NamedMutex* takeAndKeep = nullptr;
  platform::NamedMutex* tryRelease = nullptr;
  std::atomic<bool> released{false};

  static void entry(void* raw) {
    Task& task = *static_cast<Task*>(raw);
    if (task.takeAndKeep != nullptr) {
      platform::lockMutex(task.takeAndKeep);
      platform::lockMutex(task.takeAndKeep);
    }
    if (task.tryRelease != nullptr) task.released = platform::unlockMutex(task.tryRelease);
    task.ranOn.set_value(std::this_thread::get_id());
  }
};

std::thread::id runTask(Task& task) {
  std::future<std::thread::id> ran = task.ranOn.get_future();
  EXPECT_TRUE(platform::startThread(&Task::entry, &task));
  EXPECT_EQ(ran.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  return ran.get();
}

// Threads that wait for work before a test began (an earlier test's).
int waitingBefore() { return platform::waitingThreads(); }
// Threads waiting once `starts` entries, begun together, have returned:
// the starts took waiting threads first and made new ones for the rest.
int waitingAfter(int before, int starts) { return std::max(before, starts); }

TEST(ThreadsTest, AThreadWhoseEntryReturnedTakesTheNextStart) {
  const int before = waitingBefore();
  Task first;
  const std::thread::id firstThread = runTask(first);
  ASSERT_TRUE(eventually([&] { return platform::waitingThreads() == waitingAfter(before, 1); }));
  Task second;
  EXPECT_EQ(runTask(second), firstThread);
  ASSERT_TRUE(eventually([&] { return platform::waitingThreads() == waitingAfter(before, 1); }));
}

TEST(ThreadsTest, MutexesAnEntryLeftHeldAreAbandonedWhenItReturns) {
  platform::NamedMutex* mutex = platform::openNamedMutex("threads-test-left-held");
  const int before = waitingBefore();
  Task holder;
  holder.takeAndKeep = mutex;
  const std::thread::id holderThread = runTask(holder);
  ASSERT_TRUE(eventually([&] { return platform::waitingThreads() == waitingAfter(before, 1); }));

  // The next entry on the same thread holds nothing of the one before.
  Task next;
  next.tryRelease = mutex;
  EXPECT_EQ(runTask(next), holderThread);
  EXPECT_FALSE(next.released);

  // Anyone else takes it at once.
  auto taker = runDetached([mutex] {
    platform::lockMutex(mutex);
    return platform::unlockMutex(mutex);
  });
  ASSERT_EQ(taker.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(taker.get());
}

// Starts made while every waiting thread is taken each get a thread of
// their own: none waits for another's entry to return.
TEST(ThreadsTest, EveryStartRunsAtOnceBesideTheOthers) {
  constexpr int kStarts = 8;
  const int before = waitingBefore();
  std::atomic<int> running{0};
  std::atomic<bool> release{false};
  struct Blocking {
    std::atomic<int>* running;
    std::atomic<bool>* release;
    static void entry(void* raw) {
      auto& self = *static_cast<Blocking*>(raw);
      ++*self.running;
      for (int i = 0; i < 20000 && !self.release->load(); ++i) platform::pause(0, 1000);
      --*self.running;
    }
  };
  Blocking blocking{&running, &release};
  for (int i = 0; i < kStarts; ++i) ASSERT_TRUE(platform::startThread(&Blocking::entry, &blocking));
  EXPECT_TRUE(eventually([&] { return running.load() == kStarts; }));
  release = true;
  ASSERT_TRUE(eventually([&] { return running.load() == 0; }));
  // Each returned thread waits for work, and the next round takes them.
  ASSERT_TRUE(eventually([&] { return platform::waitingThreads() == waitingAfter(before, kStarts); }));
  release = false;
  for (int i = 0; i < kStarts; ++i) ASSERT_TRUE(platform::startThread(&Blocking::entry, &blocking));
  EXPECT_TRUE(eventually([&] { return running.load() == kStarts; }));
  EXPECT_EQ(platform::waitingThreads(), waitingAfter(before, kStarts) - kStarts);
  release = true;
  ASSERT_TRUE(eventually([&] { return running.load() == 0; }));
}

}  // namespace
