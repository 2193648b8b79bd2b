/*
 * Decides from strings alone, plus one record look-up, whether a page's request may reach another
 * host. The request-line overload cuts out the path with crossSitePath and passes it to the path
 * overload. That overload passes service keywords and the page's own host at once; any other host
 * needs a stored record that allows both the path as sent and its normalisedPath form.
 * isLoopbackTarget stops records not answered by a server of this machine from opening it, and the
 * optional flag reports whether a passed request may reach this machine.
 */
#include "varlume/cross_site_check.h"

#include <cstdint>
#include <exception>
#include <vector>

#include "foundation/strings.h"
#include "foundation/url_escape.h"
#include "platform/sockets.h"
#include "varlume/service_keywords.h"

// The path ends at the first '?' after the slash, else at the last blank: "GET /a/b?x HTTP/1.0"
// gives "/a/b".
bool crossSitePath(const std::string& requestLine, std::string& path) {
  const std::size_t slash = requestLine.find('/');
  if (slash == std::string::npos) return false;
  std::size_t cut = requestLine.find('?', slash);
  if (cut == std::string::npos) cut = requestLine.rfind(' ');
  // With no '?', the last blank can lie before the slash, as in "GET /x" (blank 3, slash 4), which
  // has no checked path.
  if (cut == std::string::npos || cut < slash) return false;
  path = trim(requestLine.substr(slash, cut - slash), true);
  return true;
}

// Example: "/a/%2e%2e/b//c/" decodes to "/a/../b//c/"; "a" is pushed then popped, the empty
// segment is skipped, and the trailing slash gives "/b/c/".
std::string normalisedPath(const std::string& path) {
  std::string decoded = urlDecode(path);
  for (char& byte : decoded) {
    if (byte == '\\') byte = '/';
  }
  std::vector<std::string> segments;
  std::size_t start = 0;
  // "<=" lets the text after the last slash, or the empty remainder, be read as a final segment.
  while (start <= decoded.size()) {
    std::size_t slash = decoded.find('/', start);
    if (slash == std::string::npos) slash = decoded.size();
    const std::string segment = decoded.substr(start, slash - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = slash + 1;
  }
  std::string result;
  for (const std::string& segment : segments) result += "/" + segment;
  // A trailing "/" (or a final "." or "..") names a folder: keep it so.
  auto endsWith = [&decoded](const std::string& end) {
    return decoded.size() >= end.size() && decoded.compare(decoded.size() - end.size(), end.size(), end) == 0;
  };
  const bool folder = endsWith("/") || endsWith("/.") || endsWith("/..");
  // A path that resolves to nothing, such as "/..", becomes the root "/".
  if (result.empty() || folder) result += "/";
  return result;
}

bool isLoopbackTarget(const std::string& hostText) {
  std::string host = toLower(trim(hostText, true));
  // Every bracketed literal counts as this machine, and it is checked before the port cut, because
  // IPv6 text holds colons.
  if (!host.empty() && host[0] == '[') return true;  // an IPv6 literal
  const std::size_t colon = host.find(':');
  if (colon != std::string::npos) host.erase(colon);
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host == "localhost") return true;
  // Requiring more than 10 characters means a label must precede ".localhost".
  if (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0) return true;
  std::uint32_t address = 0;
  if (!platform::numericIPv4(host, address)) return false;
  // The top octet of the address decides: 127.x.x.x and 0.x.x.x name this machine.
  return (address >> 24) == 127 || (address >> 24) == 0;
}

bool crossSiteAllowed(const std::string& pageHost, const std::string& targetHost,
                      const std::string& requestLine, const VLCrossSiteLookup& findRecord,
                      bool* mayReachThisMachine) {
  std::string path;
  const bool found = crossSitePath(requestLine, path);
  return crossSiteAllowed(pageHost, targetHost, found, path, findRecord, mayReachThisMachine);
}

bool crossSiteAllowed(const std::string& pageHost, const std::string& targetHost, bool pathFound,
                      const std::string& path, const VLCrossSiteLookup& findRecord,
                      bool* mayReachThisMachine) {
  bool mayReach = false;
  if (mayReachThisMachine == nullptr) mayReachThisMachine = &mayReach;
  *mayReachThisMachine = false;
  // Any exception from the string work or the look-up ends in a refusal.
  try {
    std::string keyword = toUpper(trim(targetHost, true));
    const std::size_t colon = keyword.find(':');
    if (colon != std::string::npos) keyword.erase(colon);
    // The host is upper-cased and its port dropped before the keyword match; a keyword passes
    // whatever the path.
    if (serviceKeywordOffset(keyword) >= 0) return true;

    // Past the service hosts, a request line without a path is refused.
    if (!pathFound) return false;
    if (equalsIgnoreCase(trim(targetHost, true), trim(pageHost, true))) {
      *mayReachThisMachine = true;
      return true;
    }

    // An empty lookup function means no records are available, so any other site is refused.
    if (!findRecord) return false;
    VLCrossSiteRecord record;
    // The default port may be named or not ("site:80" is "site").
    const std::string site = trim(targetHost, true);
    // For "site:80" the look-up is repeated as "site", so a record stored under either form
    // matches.
    const bool defaultPort = site.size() > 3 && site.compare(site.size() - 3, 3, ":80") == 0;
    if (!findRecord(record, pageHost, site) &&
        !(defaultPort && findRecord(record, pageHost, site.substr(0, site.size() - 3)))) {
      return false;
    }
    // This machine is reached only by what a server of it declared (the
    // name tells here; the connection's address tells again).
    if (isLoopbackTarget(site) && !record.fromAnswer()) return false;
    // Refused when either form of the path is refused: escapes, "//" and
    // dot segments never lead past a deny pattern.
    const std::string declared = record.getDomain();
    *mayReachThisMachine = record.fromAnswer();
    // Example: "/ok/%2e%2e/secret" is checked as sent and as "/secret", so a deny on "/secret"
    // holds.
    return record.allows(declared, path) && record.allows(declared, normalisedPath(path));
  } catch (const std::exception&) {
    return false;
  }
}
