/*
 * Splits a log into lines, each keeping its '\n', and keeps the ones a test passes. Keeping
 * warnings, keeping notes, or keeping neither all share one line splitter. A line counts as a
 * warning or a note only when its prefix stands at its very start.
 */
#include "support/startup_log_text.h"

#include <functional>

namespace startuplog {
namespace {

// rfind with position 0 can match only at index 0, so this is a prefix test.
bool isWarning(const std::string& line) { return line.rfind("Warning: ", 0) == 0; }
bool isNote(const std::string& line) { return line.rfind("Note: ", 0) == 0; }

// The lines of `log` for which `keep` holds, each with its line end.
std::string linesWhere(const std::string& log, const std::function<bool(const std::string&)>& keep) {
  std::string kept;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    // A final line without '\n' still counts and runs to the end of the log: "a\nb" yields "a\n"
    // and "b".
    end = end == std::string::npos ? log.size() : end + 1;
    const std::string line = log.substr(at, end - at);
    // The line given to `keep` includes its line end, which the prefix tests do not look at.
    if (keep(line)) kept += line;
    at = end;
  }
  return kept;
}

}  // namespace

std::string withoutRemarks(const std::string& log) {
  return linesWhere(log, [](const std::string& line) { return !isWarning(line) && !isNote(line); });
}

std::string warnings(const std::string& log) { return linesWhere(log, isWarning); }

std::string notes(const std::string& log) { return linesWhere(log, isNote); }

}  // namespace startuplog
