// VLDatabaseTurns: the handlers of the event service take turns at each
// database file, one use (a statement, a look-up, a schema check) at a time,
// so the only lock a handler can meet inside SQLite is another program's.
// While the handler whose turn it is waits for such a lock, no other handler
// waits at that file: each is turned away at once, so a file another program
// holds ties up one handler at most and every other site stays served.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class VLDatabaseTurns {
 public:
  // Takes the turn at `file` and returns true; false at `deadline` (of
  // platform::monotonicMilliseconds), or at once while the handler whose turn
  // it is waits for another program's lock.
  bool enter(const std::string& file, std::int64_t deadline);
  // Gives the turn at `file` up again.
  void leave(const std::string& file);
  // The handler whose turn it is at `file` met another program's lock: until
  // it leaves, every handler that waits for the file, or comes, is turned away.
  void heldElsewhere(const std::string& file);

  // The process's one.
  static VLDatabaseTurns& shared();

 private:
  struct Turn {
    bool taken = false;
    bool heldElsewhere = false;
    int waiting = 0;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Turn> turns_;  // only files in use or waited for
};
