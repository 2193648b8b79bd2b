// The services' diagnostics (SQL statements, replies, handler choices): lines
// for whoever looks into a fault, never for the terminal. Once
// openDiagnosticLog succeeded they go to the program's log file in the
// user's state folder (diagnostic_log_path.h; the folder made private to
// the user, the file 0600); before that, or when it cannot be opened, to
// standard output. Fifty handler threads write them, so each line goes out
// in one write under one lock and lines never interleave. The file is
// bounded: a line that would take it past kDiagnosticLogLimit bytes first
// moves it to "<name>.log.1" (replacing the one before) and begins it anew.
#pragma once
#include <cstdint>
#include <string>

inline constexpr std::int64_t kDiagnosticLogLimit = 4 * 1024 * 1024;

// Opens the log of `program` ("varlumeevent") for appending, making its
// folders. False when it cannot.
bool openDiagnosticLog(const std::string& program);

// Writes `text` followed by "\n".
void writeDiagnosticLine(const std::string& text);

// A failure the user must see: a diagnostic line that also goes to standard
// error.
void writeFailureLine(const std::string& text);
