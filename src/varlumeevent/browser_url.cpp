#include "varlumeevent/browser_url.h"

#include <algorithm>
#include <vector>

#include "foundation/strings.h"
#include "varlumeevent/browser_host.h"

namespace {

bool isSlash(char c) { return c == '/' || c == '\\'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text as a browser starts reading it.
std::string browserInput(const std::string& url) {
  std::size_t first = 0;
  std::size_t last = url.size();
  while (first < last && static_cast<unsigned char>(url[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(url[last - 1]) <= 0x20) --last;
  std::string input;
  for (std::size_t i = first; i < last; ++i) {
    if (url[i] != '\t' && url[i] != '\n' && url[i] != '\r') input += url[i];
  }
  return input;
}

// The scheme (lower-cased) and the position after its ":"; false when the
// text does not begin with one.
bool schemeOf(const std::string& input, std::string& scheme, std::size_t& after) {
  if (input.empty() || !isAlpha(input[0])) return false;
  std::size_t at = 1;
  while (at < input.size() && (isAlpha(input[at]) || isDigit(input[at]) || input[at] == '+' || input[at] == '-' ||
                               input[at] == '.')) {
    ++at;
  }
  if (at >= input.size() || input[at] != ':') return false;
  scheme = toLower(input.substr(0, at));
  after = at + 1;
  return true;
}

// The ports a URL of the scheme names without writing them (a reference
// without a scheme has its page's: http or https); none for a scheme whose
// host this reading does not follow.
std::vector<std::string> ownPorts(const std::string& scheme) {
  if (scheme.empty()) return {"80", "443"};
  if (scheme == "http" || scheme == "ws") return {"80"};
  if (scheme == "https" || scheme == "wss") return {"443"};
  if (scheme == "ftp") return {"21"};
  return {};
}

bool isDotSegment(const std::string& segment, bool twoDots) {
  const std::string lower = toLower(segment);
  if (!twoDots) return lower == "." || lower == "%2e";
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// The path of `text` (from its first slash, to its end) with its dot
// segments resolved.
std::string resolvedPath(const std::string& text) {
  std::vector<std::string> segments;
  std::size_t start = text.empty() ? 0 : 1;
  for (;;) {
    std::size_t end = start;
    while (end < text.size() && !isSlash(text[end])) ++end;
    const std::string segment = text.substr(start, end - start);
    const bool last = end >= text.size();
    if (isDotSegment(segment, true)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (isDotSegment(segment, false)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    if (last) break;
    start = end + 1;
  }
  std::string path;
  for (const std::string& segment : segments) path += "/" + segment;
  return path.empty() ? "/" : path;
}

// The authority that begins at `at` (its slashes already skipped) and the
// path after it.
VLBrowserTarget hostTarget(const std::string& input, std::size_t at, const std::vector<std::string>& ownPorts) {
  VLBrowserTarget target;
  std::size_t end = at;
  while (end < input.size() && !isSlash(input[end]) && input[end] != '?' && input[end] != '#') ++end;
  std::string hostPort = input.substr(at, end - at);
  const std::size_t userEnd = hostPort.rfind('@');
  if (userEnd != std::string::npos) hostPort.erase(0, userEnd + 1);
  const std::size_t colon = hostPort.find(':');
  const std::string portText = colon == std::string::npos ? std::string() : hostPort.substr(colon + 1);
  if (portText.find_first_not_of("0123456789") != std::string::npos) return target;
  std::string host;
  if (!readBrowserHost(hostPort.substr(0, colon), host)) return target;
  const std::size_t digits = portText.find_first_not_of('0');
  const std::string portNumber = digits == std::string::npos ? (portText.empty() ? "" : "0") : portText.substr(digits);
  if (portNumber.size() > 5 || (portNumber.size() == 5 && portNumber > "65535")) return target;
  const bool own = std::find(ownPorts.begin(), ownPorts.end(), portNumber) != ownPorts.end();
  target.host = portNumber.empty() || own ? host : host + ":" + portNumber;
  std::size_t pathEnd = end;
  while (pathEnd < input.size() && input[pathEnd] != '?' && input[pathEnd] != '#') ++pathEnd;
  target.path = resolvedPath(input.substr(end, pathEnd - end));
  target.clear = true;
  return target;
}

}  // namespace

VLBrowserTarget browserTarget(const std::string& url) {
  const std::string input = browserInput(url);
  std::string scheme;
  std::size_t at = 0;
  if (schemeOf(input, scheme, at)) {
    const std::vector<std::string> ports = ownPorts(scheme);
    if (ports.empty()) return VLBrowserTarget();
    // Whatever slashes follow (none, one, or more), the host comes next:
    // so a page of another scheme reads "http:evil" and "http:/evil".
    while (at < input.size() && isSlash(input[at])) ++at;
    return hostTarget(input, at, ports);
  }
  if (input.size() >= 2 && isSlash(input[0]) && isSlash(input[1])) {
    while (at < input.size() && isSlash(input[at])) ++at;
    return hostTarget(input, at, ownPorts(std::string()));
  }
  VLBrowserTarget target;
  target.clear = true;
  target.path = input.substr(0, input.find_first_of("?#"));
  return target;
}
