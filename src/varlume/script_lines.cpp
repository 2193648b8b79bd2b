/*
 * Turns the bytes of a configuration script into lines, and the lines into their parts, for the
 * file and registry line runners. scriptText cuts the bytes at the limit and at the first zero
 * byte; scriptLines splits the result on CRLF; lineKind picks a line's kind by its leading
 * keyword; lineParts cuts a line into target, action and argument. The replace helpers put folder
 * paths, the port and line breaks into targets and arguments. The registry helpers split a target
 * into root and key path, split an argument into type and value, split off a value name, cut a key
 * path into components and read DWORD numbers.
 */
#include "varlume/script_lines.h"

#include "foundation/decimal.h"
#include "foundation/strings.h"
#include "platform/folders.h"

namespace {

constexpr char kPortPlaceholder[] = "REPLACE_VARLUME_PROXY_PORT";

// Where the target starts, and how far the action's "(" must lie from the
// target's ")".
struct LineLayout {
  // Length of "FILE(" or "REGISTRY(", the keyword including its "(".
  std::size_t keywordLength;
  // Smallest `open - close`: with 5, a file action has at least four characters; with 3, a
  // registry action has at least two.
  std::size_t actionDistance;
};

std::string& replaceFolders(std::string& text, const VLScriptFolders& folders) {
  // CSIDL_APPDATA is part of the two names before it, so it comes after them.
  replaceAll("CSIDL_COMMON_APPDATA", folders.commonAppData, text);
  replaceAll("CSIDL_LOCAL_APPDATA", folders.localAppData, text);
  replaceAll("CSIDL_APPDATA", folders.appData, text);
  replaceAll("CSIDL_PERSONAL", folders.personal, text);
  return text;
}

}  // namespace

std::string scriptText(const std::string& bytes) {
  // A text shorter than the limit is kept whole.
  std::string text = bytes.substr(0, kScriptTextLimit);
  std::size_t zero = text.find('\0');
  // Everything from the first zero byte on is dropped: "A\0B" gives "A".
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

std::vector<std::string> scriptLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // `<=` lets a last line without CRLF be read; `end + 2` past the size ends the loop. For
  // "a\r\n\r\nb" the lines are "a" and "b", because the empty one between them is dropped. An
  // empty text gives no lines. A lone "\n" stays inside its line.
  while (start <= text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(text.substr(start, end - start), true);
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 2;
  }
  return lines;
}

VLLineKind lineKind(const std::string& line) {
  // Keywords are matched in any case. A line that is only "FILE(" or "REGISTRY(" is Ignored,
  // because the size test needs at least one more character.
  if (!line.empty() && line[0] == '#') return VLLineKind::Comment;
  if (line.size() > 5 && toUpper(line.substr(0, 5)) == "FILE(") return VLLineKind::File;
  if (line.size() > 9 && toUpper(line.substr(0, 9)) == "REGISTRY(") return VLLineKind::Registry;
  return VLLineKind::Ignored;
}

bool lineParts(const std::string& line, VLLineKind kind, VLLineParts& parts) {
  if (kind != VLLineKind::File && kind != VLLineKind::Registry) return false;
  // In "FILE(x)WRITE(ab)", close is 6 and open is 12 (distance 6, which is at least 5), and last
  // is 15. That gives target "x", action "WRITE" and argument "ab".
  const LineLayout layout = kind == VLLineKind::File ? LineLayout{5, 5} : LineLayout{9, 3};
  const std::size_t close = line.find(')');
  // A first ")" inside the keyword leaves no target.
  if (close == std::string::npos || close < layout.keywordLength) return false;
  // The "(" is searched after the first ")", so a target cannot hold ")". The argument runs to the
  // last ")", so it may hold parentheses.
  const std::size_t open = line.find('(', close);
  if (open == std::string::npos || open - close < layout.actionDistance) return false;
  const std::size_t last = line.rfind(')');
  if (last == std::string::npos || last < open) return false;

  parts.target = trim(line.substr(layout.keywordLength, close - layout.keywordLength), true);
  parts.action = toUpper(trim(line.substr(close + 1, open - close - 1), true));
  parts.argument = last - open > 2 ? trim(line.substr(open + 1, last - open - 1), true) : "";
  return true;
}

VLScriptFolders currentScriptFolders() {
  using platform::ShellFolder;
  return {platform::shellFolder(ShellFolder::CommonAppData),
          platform::shellFolder(ShellFolder::LocalAppData),
          platform::shellFolder(ShellFolder::RoamingAppData),
          platform::shellFolder(ShellFolder::Documents)};
}

std::string replaceInFileTarget(std::string target, const VLScriptFolders& folders) {
  return replaceFolders(target, folders);
}

std::string replaceInFileArgument(std::string argument, int port, const VLScriptFolders& folders) {
  // Written escapes "\r" and "\n" become CR and LF, so one script line can write several lines of
  // a file. The placeholder becomes the port in decimal.
  replaceAll("\\r", "\r", argument);
  replaceAll("\\n", "\n", argument);
  replaceAll(kPortPlaceholder, std::to_string(port), argument);
  return replaceFolders(argument, folders);
}

std::string replaceInRegistryArgument(std::string argument, int port) {
  // Registry arguments get the port only: no escapes and no folder names.
  return replaceAll(kPortPlaceholder, std::to_string(port), argument);
}

bool splitRegistryTarget(const std::string& target, platform::RegistryRoot& root,
                         std::string& keyPath) {
  using platform::RegistryRoot;
  static const struct {
    const char* name;
    RegistryRoot root;
  } kRoots[] = {
      {"HKEY_CURRENT_USER", RegistryRoot::CurrentUser},
      {"HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine},
      {"HKEY_USERS", RegistryRoot::Users},
      {"HKEY_CURRENT_CONFIG", RegistryRoot::CurrentConfig},
      {"HKEY_CLASSES_ROOT", RegistryRoot::ClassesRoot},
  };
  // "HKEY_CURRENT_USER\Software\X" gives the root name "HKEY_CURRENT_USER" and keyPath
  // "Software\X". A target without a backslash, with nothing after it, or with an unlisted root
  // name fails. The root name is matched in any case.
  const std::size_t slash = target.find('\\');
  if (slash == std::string::npos) return false;
  const std::string name = toUpper(trim(target.substr(0, slash), true));
  keyPath = target.substr(slash + 1);
  if (keyPath.empty()) return false;
  for (const auto& entry : kRoots) {
    if (name == entry.name) {
      root = entry.root;
      return true;
    }
  }
  return false;
}

bool splitRegistryArgument(const std::string& argument, std::string& type, std::string& value) {
  // The first "(" and the last ")" are used: "REG_SZ(a(b))" gives type "REG_SZ" and value "a(b)".
  const std::size_t open = argument.find('(');
  if (open == std::string::npos) return false;
  const std::size_t close = argument.rfind(')');
  if (close == std::string::npos || close < open) return false;
  type = toUpper(trim(argument.substr(0, open), true));
  value = trim(argument.substr(open + 1, close - open - 1), true);
  return true;
}

bool splitValueName(const std::string& keyPath, std::string& key, std::string& valueName) {
  const std::size_t slash = keyPath.rfind('\\');
  // The last backslash separates the name: "Software\X\Proxy" gives key "Software\X" and name
  // "Proxy". A trailing backslash or a path without one fails.
  if (slash == std::string::npos || slash + 1 == keyPath.size()) return false;
  key = keyPath.substr(0, slash);
  valueName = keyPath.substr(slash + 1);
  // A name of "default", in any case, becomes empty, which names the key's default value.
  if (equalsIgnoreCase(valueName, "default")) valueName.clear();
  return true;
}

std::vector<std::string> keyPathComponents(const std::string& keyPath) {
  std::vector<std::string> components;
  std::size_t start = 0;
  // Empty components are kept: "a\\b" gives "a", "", "b". A trailing backslash adds none: "a\b\"
  // gives "a", "b".
  while (start < keyPath.size()) {
    std::size_t end = keyPath.find('\\', start);
    if (end == std::string::npos) end = keyPath.size();
    components.push_back(keyPath.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

std::uint32_t dwordValue(const std::string& text) {
  // Hex is read up to the first non-hex character: "0x1F" gives 31 and "0x1G" gives 1. Digits
  // beyond eight shift the first ones out. "0x" alone goes to readDecimal.
  if (text.size() > 2 && toUpper(text.substr(0, 2)) == "0X") {
    std::uint32_t value = 0;
    for (std::size_t i = 2; i < text.size() && hexDigitValue(text[i]) >= 0; ++i) {
      value = (value << 4) | static_cast<std::uint32_t>(hexDigitValue(text[i]));
    }
    return value;
  }
  return static_cast<std::uint32_t>(readDecimal(text));
}
