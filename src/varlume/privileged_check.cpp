/*
 * Decides whether a browser request may go on, from its request line and header lines. The
 * line-based overloads read out the path, whether a Referer or Origin names the page host, and
 * whether a script command line is present, then pass these to the fact-based overloads. A web
 * request naming the privileged host is refused, and a mirror needs its own page. A service
 * request passes unless its command changes data; then it needs its own page and, when the page
 * host is privileged, the script line as well.
 */
#include "varlume/privileged_check.h"

#include "foundation/privileged_host.h"
#include "foundation/script_command.h"
#include "foundation/strings.h"
#include "foundation/url_escape.h"
#include "varlume/cross_site_check.h"
#include "varlume/request_target.h"

namespace {

// These are matched as prefixes of the upper-cased path, so "/REMOVEFILE?x" and "/RENAMEALL" count
// as well.
const char* const kChangingFileCommands[] = {
    "/MKDIR",     "/REMOVECACHEDIRECTORY", "/REMOVECACHEFILE", "/REMOVEDIRECTORY", "/REMOVEFILE",
    "/RENAME",    "/SAVEFILE",             "/STRINGFILE",      "/SETPROXY",        "/SCANCACHEDIR",
};

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool beginsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool changes(const std::string& service, const std::string& upperPath) {
  // The event service's look-up and its version change nothing.
  if (service == "EVENT") return !beginsWith(upperPath, "/GETEVENT") && !beginsWith(upperPath, "/GETVERSION");
  if (service != "FILE") return false;
  for (const char* command : kChangingFileCommands) {
    if (beginsWith(upperPath, command)) return true;
  }
  return false;
}

}  // namespace

bool isChangingCommand(const std::string& service, const std::string& path) {
  // The keyword is trimmed and upper-cased, so " file" is the file service.
  const std::string keyword = toUpper(trim(service, true));
  // A command counts as changing when either the path as sent or its normalised form begins with a
  // changing command.
  return changes(keyword, toUpper(path)) || changes(keyword, toUpper(normalisedPath(path)));
}

bool serviceCommandPermitted(const std::string& service, const std::string& requestLine,
                             const std::vector<std::string>& lines, const std::string& pageHost) {
  return serviceCommandPermitted(service, requestPath(requestLine), namesItsOwnPage(lines, pageHost),
                                 carriesScriptLine(lines), pageHost);
}

bool serviceCommandPermitted(const std::string& service, const std::string& path, bool ownPage,
                             bool scriptLine, const std::string& pageHost) {
  if (!isChangingCommand(service, path)) return true;
  // A changing command whose request names no own page is refused, whatever the host.
  if (!ownPage) return false;
  // A click on a link of a privileged page is that page's own navigation:
  // only the line a script sends tells the page's script from it.
  return !namesPrivilegedHost(pageHost) || scriptLine;
}

bool carriesScriptLine(const std::vector<std::string>& lines) {
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (isScriptCommandLine(lines[i])) return true;
  }
  return false;
}

bool namesItsOwnPage(const std::vector<std::string>& lines, const std::string& pageHost) {
  std::vector<std::string> values;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string upper = toUpper(lines[i]);
    // Each value keeps its original case and the text after the colon, with leading blanks. Every
    // Referer and Origin line is collected, and namesOwnPageHost judges all of them.
    if (beginsWith(upper, "REFERER:")) values.push_back(lines[i].substr(8));
    if (beginsWith(upper, "ORIGIN:")) values.push_back(lines[i].substr(7));
  }
  return namesOwnPageHost(values, pageHost);
}

bool requestPermitted(bool service, bool mirror, const std::string& hostValue,
                      const std::string& requestLine, const std::vector<std::string>& lines,
                      const std::string& pageHost) {
  return requestPermitted(service, mirror, hostValue, requestPath(requestLine), namesItsOwnPage(lines, pageHost),
                          carriesScriptLine(lines), pageHost);
}

bool requestPermitted(bool service, bool mirror, const std::string& hostValue, const std::string& path,
                      bool ownPage, bool scriptLine, const std::string& pageHost) {
  if (service) return serviceCommandPermitted(hostValue, path, ownPage, scriptLine, pageHost);
  // A web request is refused when either its page host or its target is privileged.
  if (namesPrivilegedHost(pageHost) || namesPrivilegedHost(hostValue)) return false;
  // A web request that is not a mirror passes here; a mirror passes only with its own page.
  return !mirror || ownPage;
}
