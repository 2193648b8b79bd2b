/*
 * Keeps one process-wide start-up log. openStartupLog remembers the path and opens the file for
 * writing, writeStartupLog adds lines while it is open, and closeStartupLog ends that. After the
 * close, appendStartupLog reaches the same file only through the remembered path, opening it again
 * for each entry. Failures and notices also go to standard error, announceServing writes to
 * standard output, and each stream line is flushed at once.
 */
#include "varlume/startup_log.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/paths.h"

namespace {

constexpr char kStartupLogName[] = "VarlumeStartupLog.txt";

platform::File& logFile() {
  static platform::File file;
  return file;
}

// The path given to the last openStartupLog; empty before.
std::string& logPath() {
  static std::string path;
  return path;
}

void writeEntry(platform::File& file, const std::string& entry) {
  // One write per entry: the descriptor is unbuffered, so every line is out
  // at once.
  file.write(entry + "\n");
}

void writeStream(std::FILE* stream, const std::string& entry) {
  std::string line = entry + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

std::string startupLogPath(const std::string& documentsFolder) {
  // For example "C:\Docs" gives "C:\Docs\VarlumeStartupLog.txt", "C:\Docs\" adds no second
  // separator, and an empty folder leaves the bare name, relative to the current directory.
  if (documentsFolder.empty()) return kStartupLogName;
  if (documentsFolder.back() == '\\') return documentsFolder + kStartupLogName;
  return documentsFolder + "\\" + kStartupLogName;
}

void openStartupLog(const std::string& path) {
  // The path is stored even when the open fails, so appendStartupLog still tries it later.
  logPath() = path;
  logFile().open(path, platform::File::Write);
}

void writeStartupLog(const std::string& entry) {
  if (logFile().isOpen()) writeEntry(logFile(), entry);
}

void closeStartupLog() { logFile().close(); }

void appendStartupLog(const std::string& entry) {
  if (logPath().empty()) return;
  closeStartupLog();
  platform::File file;
  if (file.open(logPath(), platform::File::Append)) writeEntry(file, entry);
}

void writeStartupFailure(const std::string& entry) {
  writeStartupLog(entry);
  writeStream(stderr, entry);
}

void announceServing(int listeningPort, const std::string& diagnosticsFolder) {
  const std::string port = std::to_string(listeningPort);
  writeStream(stdout, "Varlume is serving on 127.0.0.1 port " + port +
                          ". Set your browser's HTTP proxy to 127.0.0.1, port " + port + ".");
  writeStream(stdout, "Start-up log: " + platform::toSystemPath(logPath()));
  if (!diagnosticsFolder.empty()) writeStream(stdout, "Services' diagnostics: " + diagnosticsFolder);
}
