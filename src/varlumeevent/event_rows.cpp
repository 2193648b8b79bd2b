// Running SQL texts on the event databases and collecting their result rows
// for the handler that ran them; the slot set-up with the privileged tables.
#include <algorithm>
#include <memory>

#include "foundation/query_string.h"
#include "foundation/strings.h"
#include "foundation/url_escape.h"
#include "platform/files.h"
#include "serviceframework/diagnostic_output.h"
#include "serviceframework/service_settings.h"
#include "varlumeevent/event_handler.h"
#include "varlumeevent/event_schema.h"

namespace {

// Shared by every handler in the process. It is set after the first initSlot call whatever that
// call achieved, so the privileged set-up is tried only once.
bool slotsInitialised = false;

// SQLite hands the running handler back as the callback's user data.
int slotRowCallback(void* handler, int argc, char** values, char** names) {
  // executeStatements passes `this` as the user data. rowCallback always returns 0, so
  // sqlite3_exec never stops early because of it.
  return static_cast<VLEventHandler*>(handler)->rowCallback(argc, values, names);
}

// urlEncode of a column value, into a buffer of the size the value needs
// (its escaped form is at most three bytes a byte) and never more than the
// 65,536 bytes urlEncode uses: the same text without zero-filling 64 KB for
// every column of every row.
std::string encodedColumn(const std::string& value) {
  constexpr std::size_t kMaxEncoded = 65536;
  // The "+ 3" leaves room for the terminator. A 2-byte value gets 9 bytes; a 30,000-byte value
  // would need 90,003 and is capped at 65,536.
  const std::size_t size = std::min(kMaxEncoded, 3 * value.size() + 3);
  std::vector<char> buffer(size);
  urlEncodeInto(value.c_str(), buffer.data(), buffer.size());
  return std::string(buffer.data());
}

// Lets the error text that sqlite3_exec allocates be released with sqlite3_free on every path.
struct MessageFree {
  void operator()(char* text) const { sqlite3_free(text); }
};

}  // namespace

void VLEventHandler::initSlot(int i) {
  if (!slotsInitialised) {
    const std::string folder = privilegedDataDirectory();
    std::string path = folder;
    ensureTrailingSlash(path);
    path += "EventDatabase.db";
    // Never through a link: the tables would be made in another folder's file.
    if (platform::isLinkFreeBelow(storageRoot, path)) {
      std::string message;
      directory.makePath(folder, 0777, message);
      // This open uses the default deadline, kCommandMilliseconds from now. The connection is
      // closed straight after, because each request opens its own.
      if (privilegedDatabase.open(path)) createPrivilegedTables();
      privilegedDatabase.close();
    }
  }
  slotIndex = i;
  slotsInitialised = true;
}

std::string VLEventHandler::executeStatements(VLEventConnection& connection,
                                              const std::vector<std::string>& statements, int* failure) {
  // An empty list returns before mLineResults is cleared, so the rows of the previous list stay
  // there.
  if (failure != nullptr) *failure = SQLITE_OK;
  rowCount = 0;
  rowXml.clear();
  if (statements.empty()) return std::string();
  mLineResults.clear();
  std::string result;
  // One writing turn covers the whole list. If it is not given, each statement reports
  // SQLITE_BUSY, or SQLITE_MISUSE when the connection is closed.
  const VLEventConnection::Use use(connection, VLTurnKind::Writing);
  for (const std::string& statement : statements) {
    rowCount = 0;
    rowXml.clear();
    writeDiagnosticLine(statement);
    // An empty statement is still echoed, but it runs nothing and records no failure.
    if (statement.empty()) continue;
    char* rawMessage = nullptr;
    int code = SQLITE_MISUSE;
    if (use.taken()) {
      code = sqlite3_exec(connection.handle(), statement.c_str(), slotRowCallback, this, &rawMessage);
    } else if (connection.isOpen()) {
      code = SQLITE_BUSY;
    }
    // Wrapped after the call, so the message is freed whether or not the statement failed.
    std::unique_ptr<char, MessageFree> message(rawMessage);
    if (code != SQLITE_OK) {
      writeDiagnosticLine(std::to_string(code) + " " +
                          (message ? std::string(message.get()) : std::string(sqlite3_errstr(code))));
      // Only the first failure is kept and later statements still run. For [ok, constraint, busy],
      // `failure` ends as the constraint code.
      if (failure != nullptr && *failure == SQLITE_OK) *failure = code;
    }
    // rowXml is cleared for each statement, so the result joins every statement's rows, while
    // rowCount holds only the last statement's count.
    result += rowXml;
  }
  return result;
}

int VLEventHandler::rowCallback(int argc, char** values, char** names) {
  std::string xml = "<Row>";
  std::string line;
  for (int i = 0; i < argc; ++i) {
    // A missing name or a NULL value both become "", so a NULL column cannot be told apart from
    // empty text.
    const std::string name = names != nullptr && names[i] != nullptr ? names[i] : "";
    const std::string value = values != nullptr && values[i] != nullptr ? values[i] : "";
    xml += "<Column Name=" + name + ">" + encodedColumn(value) + "</Column>";
    if (i > 0) line += '&';
    // The line keeps raw values joined by "&", for example "Id=4&Name=x". rowField reads these
    // lines.
    line += name + "=" + value;
  }
  mLineResults.push_back(line);
  xml += "</Row>";
  rowXml += xml;
  ++rowCount;
  return 0;
}

int VLEventHandler::visitRows(VLEventConnection& connection, const std::string& query, const RowVisitor& visit) {
  writeDiagnosticLine(query);
  // An empty query is echoed and returns 0 without touching the connection.
  if (query.empty()) return 0;
  auto report = [](int code, const char* text) {
    writeDiagnosticLine(std::to_string(code) + " " + (text != nullptr ? text : sqlite3_errstr(code)));
  };
  if (!connection.isOpen()) {
    report(SQLITE_MISUSE, nullptr);
    return 0;
  }
  const VLEventConnection::Use use(connection, VLTurnKind::Reading);
  if (!use.taken()) {
    report(SQLITE_BUSY, nullptr);
    return 0;
  }
  sqlite3_stmt* raw = nullptr;
  if (const int code = sqlite3_prepare_v2(connection.handle(), query.c_str(), -1, &raw, nullptr); code != SQLITE_OK) {
    report(code, sqlite3_errmsg(connection.handle()));
    // prepare leaves raw null on most failures, and finalizing a null statement does nothing.
    sqlite3_finalize(raw);
    return 0;
  }
  // Finalizes the statement on every return, including the one where visit stops the walk.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  int rows = 0;
  std::vector<std::string> values;
  std::string line;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    values.clear();
    line.clear();
    const int columns = sqlite3_column_count(statement.get());
    for (int i = 0; i < columns; ++i) {
      const char* name = sqlite3_column_name(statement.get(), i);
      const unsigned char* text = sqlite3_column_text(statement.get(), i);
      values.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
      if (i > 0) line += '&';
      line += (name != nullptr ? name : "") + std::string("=") + values.back();
    }
    ++rows;
    // Stopping counts the current row: if visit returns false on the second row, 2 is returned and
    // SQLITE_DONE is never reached.
    if (!visit(values, line)) return rows;
  }
  // An error after some rows is only echoed; the rows already handed over are still counted.
  if (step != SQLITE_DONE) report(step, sqlite3_errmsg(connection.handle()));
  return rows;
}

std::string VLEventHandler::rowField(const std::string& name, const std::string& line) {
  return queryValue(name, line);
}

// Failures here are echoed only; no failure code is collected.
void VLEventHandler::createDomainTables() { executeStatements(domainDatabase, domainStatements()); }

void VLEventHandler::createPrivilegedTables() { executeStatements(privilegedDatabase, privilegedStatements()); }
