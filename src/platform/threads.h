// Threads: each start runs its entry on a detached thread of its own while
// it runs; nothing ever joins. A thread whose entry returned waits a while
// for the next start instead of ending, so a busy program does not make and
// end a thread for every short task.
#pragma once

namespace platform {

using ThreadEntry = void (*)(void* argument);

// Runs entry(argument) on a detached thread: one that waits for work when
// there is one, otherwise a new one. False when none could be made. When
// the entry returns, the named mutexes it still holds are abandoned, as at
// a thread's end.
bool startThread(ThreadEntry entry, void* argument);

// Threads waiting for work now (at most kMostWaitingThreads).
int waitingThreads();
constexpr int kMostWaitingThreads = 256;
// How long a thread without work waits for the next start before it ends.
constexpr int kThreadWaitSeconds = 10;

}  // namespace platform
