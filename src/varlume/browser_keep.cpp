/*
 * Decides whether a browser connection is kept after its entry: only a quiet end with no stall,
 * close, stop, running delivery or unread bytes keeps it. A request head asks to close through a
 * "close" token in a Connection or Proxy-Connection line, or by being HTTP/1.0 without
 * "keep-alive".
 */
#include "varlume/browser_keep.h"

#include <string>

#include "varlume/request_intake.h"
#include "varlume/request_target.h"

namespace {

// Whether the comma-separated list `value` (upper-case) holds `token`.
bool holdsToken(const std::string& value, const std::string& token) {
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = value.find(',', begin);
    const std::string item = value.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
    // Each item is trimmed of spaces and tabs before the whole-item match, so " CLOSE , X" matches
    // "CLOSE"; an empty or blank item never matches.
    const std::size_t first = item.find_first_not_of(" \t");
    if (first != std::string::npos &&
        item.compare(first, item.find_last_not_of(" \t") - first + 1, token) == 0) {
      return true;
    }
    if (comma == std::string::npos) return false;
    begin = comma + 1;
  }
}

}  // namespace

bool keepsBrowserConnection(const VLConnectionEnd& end) {
  return end.quiet && !end.readerStalled && !end.inputEnded && !end.closeAsked && !end.socketGivenUp &&
         !end.stopping && !end.deliveryRunning && !end.bytesUnread;
}

bool asksToClose(const VLRequestHead& head) {
  if (head.upperLines.empty()) return false;
  bool close = false;
  bool keepAlive = false;
  // Index 0 is the request line, so the header lines start at 1.
  for (std::size_t i = 1; i < head.upperLines.size(); ++i) {
    const std::string& upper = head.upperLines[i];
    std::size_t colon = 0;
    if (upper.rfind("CONNECTION:", 0) == 0) {
      colon = 11;
    } else if (upper.rfind("PROXY-CONNECTION:", 0) == 0) {
      colon = 17;
    } else {
      continue;
    }
    const std::string value = upper.substr(colon, lineTextEnd(upper) - colon);
    close = close || holdsToken(value, "CLOSE");
    keepAlive = keepAlive || holdsToken(value, "KEEP-ALIVE");
  }
  const std::string& line = head.upperLines[0];
  const std::string requestLine = line.substr(0, lineTextEnd(line));
  const bool http10 = requestLine.size() >= 8 && requestLine.compare(requestLine.size() - 8, 8, "HTTP/1.0") == 0;
  // A "close" in any line wins, even when another line says "keep-alive".
  return close || (http10 && !keepAlive);
}
