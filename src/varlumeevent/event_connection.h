// VLEventConnection: one SQLite connection of a handler, opened for one
// request and closed by its destructor at the latest. Every connection is
// opened hardened against a database file that a page may have replaced:
// defensive mode, no trusted schema, no attached databases, no extensions,
// never a file that is a link. Every use of it runs in the handler's turn at
// its file (VLDatabaseTurns); a lock another program holds on the file is
// waited for until the connection's deadline, one bound shared by all the
// statements of a command, and then its statement fails as busy.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "varlumeevent/database_turns.h"

class VLEventConnection {
 public:
  // The longest one command waits for its databases, from its start.
  static constexpr int kCommandMilliseconds = 5000;

  VLEventConnection() = default;
  ~VLEventConnection() { close(); }
  VLEventConnection(const VLEventConnection&) = delete;
  VLEventConnection& operator=(const VLEventConnection&) = delete;

  // Opens (creating when absent) the database at `path` ("\" form) with the
  // deadline `deadline` (of platform::monotonicMilliseconds), or
  // kCommandMilliseconds from now; false when it cannot be opened, nothing
  // then stays open.
  bool open(const std::string& path, std::int64_t deadline);
  bool open(const std::string& path);
  void close();
  bool isOpen() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }

  // One use of the connection: holds a turn of `kind` at its file while it
  // lasts. When taken() is false the turn was not given (the deadline
  // passed, or another program holds the file while a handler waits for
  // it): the use runs nothing and counts as busy.
  class Use {
   public:
    Use(const VLEventConnection& connection, VLTurnKind kind);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    bool taken() const { return taken_; }

   private:
    const VLEventConnection& connection_;
    VLTurnKind kind_;
    bool taken_;
  };

 private:
  static int waitWhileBusy(void* connection, int count);

  sqlite3* db_ = nullptr;
  std::string file_;
  std::int64_t deadline_ = 0;
};
