/*
 * Provides test helpers for the event service: canned envelope text, direct SQLite reads and
 * writes of its database files, the expected schema statements, and a gtest fixture. The fixture
 * starts the service on a free port and sends it raw HTTP over loopback. readRows, executeSql and
 * writeDatabase each open and close their own connection, so no handle outlives a call. The
 * fixture's get and post build the request text, add the service key line, and pass it to
 * exchange, which opens a new connection for every request.
 */
#include "support/event_service.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/proxy_process.h"

namespace eventtest {

namespace {

// Turns (name, sql) pairs into two-column rows, the same shape schemaOf reads from sqlite_master,
// so the two compare directly.
Rows schemaTexts(const std::vector<std::pair<const char*, const char*>>& objects) {
  Rows rows;
  for (const auto& [name, sql] : objects) rows.push_back({name, sql});
  return rows;
}

}  // namespace

// `reason` is inserted unescaped. errorBody(2, "x") writes "<ErrorCode>2</ErrorCode>" with no
// spaces, unlike the " 0 " of kOk.
std::string errorBody(int code, const std::string& reason) {
  return "<Varlume><ErrorCode>" + std::to_string(code) + "</ErrorCode><ErrorReason>" + reason +
         "</ErrorReason><VarlumeEvent></VarlumeEvent></Varlume>";
}

bool readRows(const std::string& path, const std::string& sql, Rows& rows) {
  rows.clear();
  sqlite3* db = nullptr;
  // On a failed open the handle may still be allocated, so it is closed here; closing a null
  // handle does nothing.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  // Waits up to 5 s on a locked database instead of failing at once while the service is writing.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* statement = nullptr;
  // A failed prepare leaves ok false, so the loop is skipped and finalize receives a null
  // statement, which does nothing.
  bool ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK;
  while (ok) {
    const int step = sqlite3_step(statement);
    if (step == SQLITE_DONE) break;
    // Any other step result, such as SQLITE_BUSY after the timeout, marks the read failed; rows
    // collected so far stay in `rows`.
    if (step != SQLITE_ROW) {
      ok = false;
      break;
    }
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const unsigned char* text = sqlite3_column_text(statement, i);
      // Every value is read as text, with the length taken from column_bytes. SQL NULL becomes the
      // literal "<null>", so it stays distinct from an empty string.
      row.push_back(text ? std::string(reinterpret_cast<const char*>(text),
                                       static_cast<std::size_t>(sqlite3_column_bytes(statement, i)))
                         : std::string("<null>"));
    }
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return ok;
}

// Unlike writeDatabase, the file must already exist (no CREATE flag), and SQLite's error message
// is discarded.
bool executeSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, 5000);
  // sqlite3_exec runs each statement of `sql` in turn and stops at the first error.
  const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

bool writeDatabase(const std::string& path, const std::string& sql) {
  std::error_code ignored;
  // Removing any old file first means the database holds only what `sql` creates; a missing file
  // is not an error.
  std::filesystem::remove(path, ignored);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  char* message = nullptr;
  const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
  // ADD_FAILURE records a non-fatal gtest failure with SQLite's message and the script; the test
  // continues and the caller still gets false.
  if (!ok) ADD_FAILURE() << path << ": " << (message ? message : "") << "\n" << sql;
  sqlite3_free(message);
  sqlite3_close(db);
  return ok;
}

// VmHWM in /proc/<pid>/status is the peak resident set size in kB. strtol skips the spaces after
// the six-character prefix, so "VmHWM:    10240 kB" gives 10240. An unreadable file or a missing
// line gives 0.
long peakResidentKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

Rows rowsOf(const std::string& path, const std::string& sql) {
  Rows rows;
  // The expectation is non-fatal; the caller still gets whatever rows were read, possibly none.
  EXPECT_TRUE(readRows(path, sql, rows)) << path << ": " << sql;
  return rows;
}

// Each row is name then sql, in sqlite_master rowid order.
Rows schemaOf(const std::string& path) { return rowsOf(path, "SELECT name, sql FROM sqlite_master ORDER BY rowid"); }

Rows domainSchema() {
  // Each text must equal what sqlite_master stores byte for byte, so quoting and letter case are
  // kept exactly as written.
  return schemaTexts({
      {"WebDrive",
       "CREATE TABLE WebDrive ('LocalDir', 'Check', 'CheckParams', 'Up', 'UpParams', 'UpTransferEncoding', 'Down', "
       "'DownParams', 'Delete', 'DeleteParams', 'IntervalSeconds')"},
      {"WebDriveIndex", "CREATE UNIQUE INDEX WebDriveIndex ON WebDrive ('LocalDir')"},
      {"DragDropWeb", "CREATE TABLE DragDropWeb ('LocalDir', 'Action', 'ActionParams', 'ActionSequence')"},
      {"DragDropWebInclude", "CREATE TABLE DragDropWebInclude ('LocalDir', 'FileExtension')"},
      {"WebDriveShare", "CREATE TABLE WebDriveShare ('LocalDir', 'Group', 'User', 'Permission')"},
      {"WebDriveFiles",
       "CREATE TABLE WebDriveFiles ('LocalDir', 'Filename', 'RemoteVersion', 'LocalBaseVersion', "
       "'LocalModifiedTime')"},
      {"WebDriveFilesUniqueIndex", "CREATE UNIQUE INDEX WebDriveFilesUniqueIndex On WebDriveFiles ('LocalDir', 'Filename')"},
      {"WebDriveFilesIndex",
       "CREATE INDEX WebDriveFilesIndex ON WebDriveFiles ('LocalDir', 'Filename', 'RemoteVersion', "
       "'LocalBaseVersion', 'LocalModifiedTime')"},
      {"ServerEvent", "CREATE TABLE ServerEvent ('Path', 'Event', 'Action', 'ActionParams')"},
      {"ServerEventIndex", "CREATE UNIQUE INDEX ServerEventIndex ON ServerEvent ('Path', 'Event')"},
  });
}

// Objects are skipped by exact name; leftOut {"WebDriveIndex"} yields the other nine statements,
// each followed by ";\n".
std::string domainSchemaSql(const std::vector<std::string>& leftOut) {
  std::string sql;
  for (const auto& object : domainSchema()) {
    if (std::find(leftOut.begin(), leftOut.end(), object[0]) != leftOut.end()) continue;
    sql += object[1] + ";\n";
  }
  return sql;
}

Rows privilegedSchema() {
  return schemaTexts({
      {"CrossSiteUser", "CREATE TABLE CrossSiteUser ('DomainName', 'CrossDomain', 'Permission')"},
      {"CrossSiteUserUniqueIndex",
       "CREATE UNIQUE INDEX CrossSiteUserUniqueIndex ON CrossSiteUser ('DomainName', 'CrossDomain')"},
      {"CrossSiteUserIndex",
       "CREATE INDEX CrossSiteUserIndex ON CrossSiteUser ('DomainName', 'CrossDomain', 'Permission')"},
      {"CrossSiteSite", "CREATE TABLE CrossSiteSite ('DomainName', 'CrossDomain', 'Permission', 'PathWild')"},
      {"CrossSiteSiteIndex",
       "CREATE INDEX CrossSiteSiteIndex ON CrossSiteSite ('DomainName', 'CrossDomain', 'Permission', 'PathWild')"},
  });
}

// The request's first five bytes decide whether it is a HEAD, whose response is read as a head
// only. Each call uses a new connection and waits at most 10 s.
bool exchange(int port, const std::string& request, HttpResponse& response) {
  testsupport::LoopbackClient client(port);
  if (!client.connected() || !client.send(request)) return false;
  return client.readResponse(response, request.compare(0, 5, "HEAD ") == 0, 10000);
}

bool VLEventService::start(const std::vector<std::string>& arguments) {
  base = proxytest::freeServicesBase({3});
  // A non-positive base makes start fail before anything is launched.
  if (base <= 0) return false;
  port = base + 3;
  return service.start(box, "varlumeevent", base, port, arguments);
}

HttpResponse VLEventService::get(const std::string& target, const char* host, const std::string& headers) {
  std::string request = "GET " + target + " HTTP/1.1\r\n";
  // A null host leaves out the Host line entirely.
  if (host != nullptr) request += std::string("Host: ") + host + "\r\n";
  // Each line in `headers` must end with CRLF itself; the final CRLF closes the head, and no
  // Content-Length is sent.
  request += keyLine() + headers + "\r\n";
  HttpResponse response;
  EXPECT_TRUE(exchange(port, request, response)) << target;
  return response;
}

HttpResponse VLEventService::post(const std::string& path, const std::string& body, const char* host,
                                  const std::string& headers) {
  // `host` is concatenated directly, so unlike get it must not be null; Content-Length counts the
  // bytes of `body`.
  const std::string request = "POST " + path + " HTTP/1.1\r\nHost: " + host +
                              "\r\nContent-Type: application/x-www-form-urlencoded\r\n" + keyLine() + headers +
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  HttpResponse response;
  EXPECT_TRUE(exchange(port, request, response)) << path << " " << body;
  return response;
}

std::string VLEventService::dataRoot() { return box.user(0).documents + "/Varlume"; }

std::string VLEventService::siteDatabase(const std::string& folder) {
  return dataRoot() + "/" + folder + "/EventDatabase.db";
}

std::string VLEventService::dataRootAsShown() { return sandbox::programsForm(dataRoot()) + "\\"; }

}  // namespace eventtest
