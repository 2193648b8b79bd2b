#include "serviceframework/diagnostic_output.h"

#include <cstdio>
#include <mutex>

#include "foundation/diagnostic_log_path.h"
#include "foundation/directory.h"
#include "platform/file_modes.h"
#include "platform/files.h"

namespace {

struct DiagnosticLog {
  std::mutex mutex;
  platform::File file;
  std::string path;
  std::int64_t size = 0;
};

// Never destroyed: handler threads may still write while the process ends.
DiagnosticLog& diagnosticLog() {
  static DiagnosticLog* const log = new DiagnosticLog;
  return *log;
}

// Moves a full log aside and begins it anew; the lock is held.
void beginAnew(DiagnosticLog& log) {
  log.file.close();
  const std::string earlier = log.path + ".1";
  platform::removeFile(earlier);
  if (!platform::renameNoReplace(log.path, earlier)) platform::removeFile(log.path);
  log.size = 0;
  log.file.open(log.path, platform::File::Append);
}

void writeStream(std::FILE* stream, const std::string& line) {
  // One fwrite under stdio's own stream lock keeps the line whole.
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

bool openDiagnosticLog(const std::string& program) {
  const std::string folder = diagnosticLogFolder();
  std::string ignored;
  if (folder.empty() || !VLDirectory().makePathUndecoded(folder, 0700, ignored)) return false;
  platform::makeFolderPrivate(folder);
  DiagnosticLog& log = diagnosticLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.path = diagnosticLogPath(program);
  if (!log.file.open(log.path, platform::File::Append)) return false;
  log.size = log.file.size();
  if (log.size < 0) log.size = 0;
  return true;
}

namespace {

// True when the line went to the log file, false when to standard output.
bool writeLine(const std::string& text) {
  std::string line;
  line.reserve(text.size() + 1);
  line += text;
  line += '\n';
  DiagnosticLog& log = diagnosticLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  if (log.file.isOpen() && log.size + static_cast<std::int64_t>(line.size()) > kDiagnosticLogLimit) {
    beginAnew(log);
  }
  if (!log.file.isOpen()) {
    writeStream(stdout, line);
    return false;
  }
  if (log.file.write(line)) log.size += static_cast<std::int64_t>(line.size());
  return true;
}

}  // namespace

void writeDiagnosticLine(const std::string& text) { writeLine(text); }

void writeFailureLine(const std::string& text) {
  if (writeLine(text)) writeStream(stderr, text + "\n");
}
