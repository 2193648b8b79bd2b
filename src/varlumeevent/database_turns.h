// VLDatabaseTurns: the handlers of the event service take turns at each
// database file, one use (a statement list, a query, a schema check) at a
// time: uses that read share a turn, a use that writes has it alone, and a
// writer that waits goes before readers that come after it. So the only
// lock a handler can meet inside SQLite is another program's. While a
// handler in its turn waits for such a lock, no other handler waits at that
// file: each is turned away at once, so a file another program holds ties
// up only the handlers already in their turn and every other site stays
// served.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

enum class VLTurnKind { Reading, Writing };

class VLDatabaseTurns {
 public:
  // Takes a turn of `kind` at `file` and returns true; false at `deadline`
  // (of platform::monotonicMilliseconds), or at once while a handler in its
  // turn there waits for another program's lock.
  bool enter(const std::string& file, VLTurnKind kind, std::int64_t deadline);
  // Gives a turn of `kind` at `file` up again.
  void leave(const std::string& file, VLTurnKind kind);
  // A handler in its turn at `file` met another program's lock: until no
  // turn there is left, every handler that waits for the file, or comes, is
  // turned away.
  void heldElsewhere(const std::string& file);

  // The process's one.
  static VLDatabaseTurns& shared();

 private:
  struct Turn {
    int readers = 0;
    bool writer = false;
    bool heldElsewhere = false;
    int waiting = 0;
    int writersWaiting = 0;
  };
  // Drops the file's entry once nothing is in it or waits for it.
  void forgetIdle(std::map<std::string, Turn>::iterator entry);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Turn> turns_;  // only files in use or waited for
};
