/*
 * Reads a database's catalogue under one reading turn and one read transaction, and compares each
 * entry with the service's own objects of both databases by type, name and exact SQL text. Any
 * entry that differs, or more entries than the service's objects number in all, marks the file
 * foreign. Otherwise the objects of the schema asked for that are absent are listed as missing,
 * with a flag when an absent index's table already holds rows. A check that cannot take the turn,
 * prepare the catalogue query or finish its walk leaves readable false.
 */
#include "varlumeevent/schema_check.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Statement prepared(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    // A null result tells callers the text could not be prepared on this database.
    return nullptr;
  }
  return Statement(raw);
}

std::string columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return std::string();
  // The length comes from sqlite3_column_bytes after the text call, so a value holding zero bytes
  // is kept and compared whole.
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

const VLSchemaObject* ownObject(const std::string& name) {
  // Both lists are searched, so either database's objects count as the service's own in either
  // file.
  for (const auto* schema : {&domainObjects(), &privilegedObjects()}) {
    for (const VLSchemaObject& object : *schema) {
      if (object.name == name) return &object;
    }
  }
  return nullptr;
}

bool tableHoldsRows(sqlite3* db, const std::string& table) {
  Statement statement = prepared(db, "SELECT 1 FROM \"" + table + "\" LIMIT 1");
  // A table that cannot be queried counts as holding rows; only SQLITE_DONE on the first step
  // means it is empty.
  return statement == nullptr || sqlite3_step(statement.get()) != SQLITE_DONE;
}

// One read transaction over the whole check: the catalogue and the rows
// looked at after it are of one moment, even while other connections make
// the objects and store rows.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(sqlite3* db)
      : db_(db), begun_(sqlite3_get_autocommit(db) != 0 && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {}
  ~ReadSnapshot() {
    if (begun_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  sqlite3* db_;
  bool begun_;
};

}  // namespace

bool VLSchemaCheck::holds(const std::string& name) const {
  return readable && std::find(missing.begin(), missing.end(), name) == missing.end();
}

VLSchemaCheck checkSchema(const VLEventConnection& connection, const std::vector<VLSchemaObject>& schema) {
  VLSchemaCheck check;
  if (!connection.isOpen()) return check;
  const VLEventConnection::Use use(connection, VLTurnKind::Reading);
  if (!use.taken()) return check;
  sqlite3* db = connection.handle();
  // A negative cache_size is in KiB, about 2,000 KiB for this connection.
  sqlite3_exec(db, "PRAGMA cache_size = -2000", nullptr, nullptr, nullptr);
  const ReadSnapshot snapshot(db);
  Statement catalogue = prepared(db, "SELECT type, name, sql FROM sqlite_master");
  if (catalogue == nullptr) return check;
  const std::size_t ownCount = domainObjects().size() + privilegedObjects().size();
  std::vector<std::string> present;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(catalogue.get())) == SQLITE_ROW) {
    const std::string type = columnText(catalogue.get(), 0);
    const std::string name = columnText(catalogue.get(), 1);
    const VLSchemaObject* own = ownObject(name);
    const bool sameForm = own != nullptr && type == (own->isIndex() ? "index" : "table") &&
                          sqlite3_column_type(catalogue.get(), 2) == SQLITE_TEXT &&
                          columnText(catalogue.get(), 2) == own->sql;
    // Catalogue names are compared one by one, so more entries than the service's objects in both
    // lists marks the file foreign even when each entry matches.
    if (!sameForm || present.size() >= ownCount) {
      check.readable = true;
      check.foreign = true;
      return check;
    }
    present.push_back(name);
  }
  // An error in the middle of the walk leaves readable false, so nothing is reported as missing.
  if (step != SQLITE_DONE) return check;
  check.readable = true;
  auto isPresent = [&](const std::string& name) {
    return std::find(present.begin(), present.end(), name) != present.end();
  };
  for (const VLSchemaObject& object : schema) {
    if (isPresent(object.name)) continue;
    check.missing.push_back(object.name);
    // The flag is set only when the index's table is present and holds rows (or cannot be read); a
    // missing index over an empty or absent table is only listed.
    if (object.isIndex() && isPresent(object.table) && tableHoldsRows(db, object.table)) {
      check.indexMissingOverRows = true;
    }
  }
  return check;
}
