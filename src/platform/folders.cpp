// The well-known folders from their variables and defaults.
#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

// An unset variable and an empty one both come back empty, so callers treat both as missing.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Keeps a lone "/": "/home/u//" becomes "/home/u", and "/" stays "/".
std::string withoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// $HOME + suffix, or empty without a home.
std::string underHome(const char* suffix) {
  std::string home = variable("HOME");
  if (home.empty()) return std::string();
  return withoutTrailingSeparator(home) + suffix;
}

// "/opt/v/bin" gives "/opt/v", "/usr" gives "/", and a path without a slash gives an empty string.
std::string parentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// readlink does not add a terminator, and a length that fills the whole buffer may have been cut
// short, so that case is refused. Taking the parent twice turns "/opt/v/bin/prog" into "/opt/v".
std::string programFilesDefault() {
  std::string exe;
  char buffer[4096];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::string();
  exe.assign(buffer, static_cast<std::size_t>(length));
  return parentOf(parentOf(exe));
}

// Each fallback is tried only while the value is still empty; a null argument skips that step.
std::string firstOf(const char* own, const char* xdg, const char* homeSuffix) {
  std::string value = variable(own);
  if (value.empty() && xdg != nullptr) value = variable(xdg);
  if (value.empty() && homeSuffix != nullptr) value = underHome(homeSuffix);
  return withoutTrailingSeparator(value);
}

}  // namespace

std::string shellFolder(ShellFolder which) {
  switch (which) {
    case ShellFolder::Documents:
      return firstOf("VARLUME_DOCUMENTS_DIR", "XDG_DOCUMENTS_DIR", "/Documents");
    case ShellFolder::RoamingAppData:
      // An empty suffix makes the fallback $HOME itself.
      return firstOf("VARLUME_APPDATA_DIR", nullptr, "");
    case ShellFolder::LocalAppData:
      return firstOf("VARLUME_LOCAL_APPDATA_DIR", "XDG_DATA_HOME", "/.local/share");
    case ShellFolder::CommonAppData: {
      const std::string own = firstOf("VARLUME_COMMON_APPDATA_DIR", nullptr, nullptr);
      if (!own.empty()) return own;
      struct stat info;
      // stat follows links, so a link to a folder also counts as the machine folder.
      if (::stat(kMachineCommonFolder, &info) == 0 && S_ISDIR(info.st_mode)) return kMachineCommonFolder;
      return firstOf("XDG_CONFIG_HOME", nullptr, "/.config");
    }
    case ShellFolder::ProgramFiles: {
      std::string value = withoutTrailingSeparator(variable("VARLUME_PROGRAM_FILES_DIR"));
      return value.empty() ? programFilesDefault() : value;
    }
  }
  // Reached only for a value outside the enum's named ones, which gives an empty path.
  return std::string();
}

std::string stateFolder() {
  std::string value = variable("XDG_STATE_HOME");
  if (value.empty()) value = underHome("/.local/state");
  return withoutTrailingSeparator(value);
}

}  // namespace platform
