/*
 * Both paths pass an empty state folder on as the empty text, so no caller gets a path rooted at
 * "/varlume".
 */
#include "foundation/diagnostic_log_path.h"

#include "platform/folders.h"

std::string diagnosticLogFolder() {
  const std::string state = platform::stateFolder();
  return state.empty() ? std::string() : state + "/varlume";
}

std::string diagnosticLogPath(const std::string& program) {
  const std::string folder = diagnosticLogFolder();
  return folder.empty() ? std::string() : folder + "/" + program + ".log";
}
