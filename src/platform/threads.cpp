// Detached threads on pthreads, kept a while for the next start.
#include "platform/threads.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include "platform/named_mutex.h"

namespace platform {
namespace {

struct ThreadStart {
  ThreadEntry entry = nullptr;
  void* argument = nullptr;
};

// A thread waiting for work; it lives on that thread's stack.
struct Waiter {
  std::condition_variable wake;
  ThreadStart next;  // set (under the lock) by the start that takes it
};

// Never destroyed: detached threads may still wait on it while the
// process ends.
struct WaitingList {
  std::mutex guard;
  std::vector<Waiter*> waiters;  // the one that waited least is last
};

WaitingList& waitingList() {
  static WaitingList* list = new WaitingList;
  return *list;
}

// Hands the start to a waiting thread; false when none waits.
bool handToWaiter(const ThreadStart& start) {
  WaitingList& list = waitingList();
  std::lock_guard<std::mutex> lock(list.guard);
  if (list.waiters.empty()) return false;
  Waiter* waiter = list.waiters.back();
  list.waiters.pop_back();
  waiter->next = start;
  waiter->wake.notify_one();
  return true;
}

// Waits for the next start; false (the thread then ends) when none came in
// time or enough threads wait already.
bool awaitNextStart(Waiter& self, ThreadStart& start) {
  WaitingList& list = waitingList();
  std::unique_lock<std::mutex> lock(list.guard);
  if (list.waiters.size() >= static_cast<std::size_t>(kMostWaitingThreads)) return false;
  self.next = ThreadStart{};
  list.waiters.push_back(&self);
  const bool taken = self.wake.wait_for(lock, std::chrono::seconds(kThreadWaitSeconds),
                                        [&] { return self.next.entry != nullptr; });
  if (!taken) {
    list.waiters.erase(std::find(list.waiters.begin(), list.waiters.end(), &self));
    return false;
  }
  start = self.next;
  return true;
}

void* runThread(void* raw) {
  ThreadStart start = *static_cast<ThreadStart*>(raw);
  delete static_cast<ThreadStart*>(raw);
  Waiter self;
  do {
    start.entry(start.argument);
    // The entry's end is its thread's end for the mutexes it held.
    abandonHeldMutexes();
  } while (awaitNextStart(self, start));
  return nullptr;
}

}  // namespace

bool startThread(ThreadEntry entry, void* argument) {
  if (entry == nullptr) return false;
  if (handToWaiter(ThreadStart{entry, argument})) return true;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  auto* start = new (std::nothrow) ThreadStart{entry, argument};
  if (start == nullptr) {
    pthread_attr_destroy(&attributes);
    return false;
  }
  pthread_t thread;
  int result = pthread_create(&thread, &attributes, runThread, start);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    delete start;
    return false;
  }
  return true;
}

int waitingThreads() {
  WaitingList& list = waitingList();
  std::lock_guard<std::mutex> lock(list.guard);
  return static_cast<int>(list.waiters.size());
}

}  // namespace platform
