// VLParkedBrowsers: browser connections kept open between requests without
// an entry. An entry whose browser went quiet parks its socket here; the
// accept loop watches the parked sockets beside its listener (a wake-up pair
// makes a newly parked one join the wait at once) and hands one that becomes
// readable to a free entry. Kept oldest first; safe from any thread: a socket
// belongs to whoever takes it out, so none is served twice nor closed while
// an entry serves it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/sockets.h"

class VLParkedBrowsers {
 public:
  // Opens the wake-up pair; without it nothing is parked.
  VLParkedBrowsers();
  // Closes every parked socket and the pair.
  ~VLParkedBrowsers();
  VLParkedBrowsers(const VLParkedBrowsers&) = delete;
  VLParkedBrowsers& operator=(const VLParkedBrowsers&) = delete;

  // Parks `socket` at monotonic time `nowMs`; false (the caller still owns
  // it) once closeAll ran or without a wake-up pair.
  bool park(platform::Socket socket, std::int64_t nowMs);
  // Appends the wake-up end and then every parked socket, oldest first, each
  // waited on for reading.
  void appendWaits(std::vector<platform::PollEntry>& waits);
  // Empties the wake-up end (its socket is the first appendWaits gave).
  void drainWake();
  // Whether bytes of a request wait on a parked socket now.
  bool anyRequest();
  // Takes `socket` out; false when it is no longer parked.
  bool take(platform::Socket socket);
  // Closes `socket` when it is still parked.
  void close(platform::Socket socket);
  // Closes the oldest parked socket; false when none is parked.
  bool closeOldest();
  // Closes each socket parked at least `keepMs` before `nowMs`.
  void closeIdle(std::int64_t nowMs, std::int64_t keepMs);
  // Milliseconds until the oldest reaches `keepMs` (0 when it has); -1 when
  // none is parked.
  std::int64_t msUntilIdle(std::int64_t nowMs, std::int64_t keepMs);
  // Closes every parked socket; nothing is parked afterwards.
  void closeAll();
  std::size_t count();

 private:
  struct Parked {
    platform::Socket socket;
    std::int64_t sinceMs;
  };
  // Ends a connection whose every byte was taken: in order, without a reset.
  static void closeQuietly(platform::Socket socket);
  // Removes `socket` from the list (mutex held); false when absent.
  bool removeLocked(platform::Socket socket);

  std::mutex mutex_;
  std::deque<Parked> parked_;  // oldest first
  bool closed_ = false;
  platform::Socket wakeRead_ = platform::kInvalidSocket;
  platform::Socket wakeWrite_ = platform::kInvalidSocket;
};
