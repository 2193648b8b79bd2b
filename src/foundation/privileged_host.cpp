#include "foundation/privileged_host.h"

#include <algorithm>

#include "foundation/strings.h"
#include "foundation/url_escape.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The decoded text (up to a zero byte) trimmed, cut before the first of
// ":/\\?", without final dots, is the name in any letter case.
bool isPrivilegedName(const std::string& text) {
  std::size_t end = std::min(text.find('\0'), text.size());
  std::size_t begin = 0;
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  end = std::min(text.find_first_of(":/\\?", begin), end);
  while (end > begin && text[end - 1] == '.') --end;
  const std::size_t length = sizeof kPrivilegedHost - 1;
  if (end - begin != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[begin + i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kPrivilegedHost[i]) return false;
  }
  return true;
}

}  // namespace

bool namesPrivilegedHost(const std::string& host) {
  // Decoded once; a text without an escape is its own decoding.
  return isPrivilegedName(host.find('%') == std::string::npos ? host : urlDecode(host));
}

std::string addressPageHost(const std::string& address) { return addressPageHost(address, toUpper(address)); }

std::string addressPageHost(const std::string& address, const std::string& upper) {
  if (upper.compare(0, 7, "HTTP://") != 0) return std::string();
  const std::size_t marker = upper.find("VARLUME/");
  if (marker != std::string::npos) return marker >= 8 ? address.substr(7, marker - 8) : std::string();
  const std::size_t slash = address.find('/', 8);
  return slash == std::string::npos ? trim(address.substr(7), true) : address.substr(7, slash - 7);
}

bool addressReachesPrivilegedHost(const std::string& address) {
  return namesPrivilegedHost(addressPageHost(address));
}
