#include "varlumeevent/event_connection.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/paths.h"

namespace {

// Another program's lock is tried again this often.
constexpr std::int64_t kBusyStepMilliseconds = 10;

}  // namespace

bool VLEventConnection::open(const std::string& path) {
  return open(path, platform::monotonicMilliseconds() + kCommandMilliseconds);
}

bool VLEventConnection::open(const std::string& path, std::int64_t deadline) {
  close();
  const std::string systemPath = platform::toSystemPath(path);
  sqlite3* db = nullptr;
  const int result = sqlite3_open_v2(systemPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                                   nullptr);
  if (result != SQLITE_OK) {
    sqlite3_close(db);  // a failed open may still hand back a handle
    return false;
  }
  db_ = db;
  file_ = systemPath;
  deadline_ = deadline;
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_busy_handler(db_, &VLEventConnection::waitWhileBusy, this);
  return true;
}

void VLEventConnection::close() {
  if (db_ == nullptr) return;
  sqlite3_close(db_);
  db_ = nullptr;
}

int VLEventConnection::waitWhileBusy(void* connection, int) {
  // Called only in this handler's turn at the file: the lock is another
  // program's, and no other handler is to wait for it as well.
  const auto* self = static_cast<const VLEventConnection*>(connection);
  VLDatabaseTurns::shared().heldElsewhere(self->file_);
  const std::int64_t left = self->deadline_ - platform::monotonicMilliseconds();
  if (left <= 0) return 0;
  platform::pause(0, static_cast<int>(std::min(left, kBusyStepMilliseconds) * 1000));
  return 1;
}

VLEventConnection::Use::Use(const VLEventConnection& connection, VLTurnKind kind)
    : connection_(connection),
      kind_(kind),
      taken_(connection.isOpen() && VLDatabaseTurns::shared().enter(connection.file_, kind, connection.deadline_)) {}

VLEventConnection::Use::~Use() {
  if (taken_) VLDatabaseTurns::shared().leave(connection_.file_, kind_);
}
