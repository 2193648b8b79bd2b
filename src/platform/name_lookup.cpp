/*
 * Turns a host name into a list of HostAddress values, each listed once. resolveHost asks
 * standInLookup first and only calls getaddrinfo through addressesOf when the environment names no
 * hosts file. The named file is read once per process into a function-local static, and
 * hostsTextLookup parses that text again on each call. A numeric host is tried first with
 * AI_NUMERICHOST, so it answers for itself whether or not a file is named.
 */
#include "platform/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/files.h"

namespace platform {
namespace {

constexpr char kHostsFileVariable[] = "VARLUME_HOSTS_FILE";
// At most 1 MiB of the named file is read; names past that limit are not seen.
constexpr std::size_t kHostsFileLimit = 1024 * 1024;

// A linear search keeps the order in which each address first appeared and drops later repeats.
void addOnce(std::vector<HostAddress>& found, const HostAddress& address) {
  if (std::find(found.begin(), found.end(), address) == found.end()) found.push_back(address);
}

// getaddrinfo's list for `host`; with `numericOnly` no name is looked up.
std::vector<HostAddress> addressesOf(const std::string& host, bool numericOnly) {
  std::vector<HostAddress> found;
  // An embedded NUL would cut c_str() short and look up a different name, so such a host gets no
  // addresses.
  if (host.empty() || host.find('\0') != std::string::npos) return found;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  // Asking only for TCP stream sockets keeps getaddrinfo from listing each address once per socket
  // type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return found;
  for (const addrinfo* item = list; item != nullptr; item = item->ai_next) {
    // The length is checked before the memcpy, so the copy never reads past the address the entry
    // holds; the address is kept in host byte order.
    if (item->ai_family == AF_INET && item->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in v4;
      std::memcpy(&v4, item->ai_addr, sizeof v4);
      addOnce(found, HostAddress::ipv4(ntohl(v4.sin_addr.s_addr)));
    } else if (item->ai_family == AF_INET6 && item->ai_addrlen >= sizeof(sockaddr_in6)) {
      sockaddr_in6 v6;
      std::memcpy(&v6, item->ai_addr, sizeof v6);
      std::array<std::uint8_t, 16> bytes;
      std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
      addOnce(found, HostAddress::ipv6(bytes));
    }
  }
  ::freeaddrinfo(list);
  return found;
}

// An address as a hosts file writes it (dotted IPv4 or IPv6 text).
bool hostsAddress(const std::string& text, HostAddress& address) {
  // IPv4 text is tried first; text such as "::1" fails that parse and is taken as IPv6.
  in_addr v4;
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    address = HostAddress::ipv4(ntohl(v4.s_addr));
    return true;
  }
  in6_addr v6;
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    std::array<std::uint8_t, 16> bytes;
    std::memcpy(bytes.data(), &v6, bytes.size());
    address = HostAddress::ipv6(bytes);
    return true;
  }
  return false;
}

// A case-blind ASCII comparison; names of different lengths never match.
bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The text of the file the environment names, read once; `named` false
// when it names none.
struct StandInFile {
  bool named = false;
  std::string text;
};

// The local static is built once, safely across threads, so the variable is read at the first
// look-up and later changes to it are not seen; an empty value counts as naming no file.
const StandInFile& standInFile() {
  static const StandInFile file = [] {
    StandInFile read;
    const char* path = std::getenv(kHostsFileVariable);
    if (path == nullptr || *path == '\0') return read;
    read.named = true;
    readFile(path, read.text, kHostsFileLimit);  // one that cannot be read lists no name
    return read;
  }();
  return file;
}

}  // namespace

StandInAnswer hostsTextLookup(const std::string& hostsText, const std::string& host) {
  StandInAnswer answer;
  answer.used = true;
  // used stays true here, so a named file answers an empty or NUL-holding host with no addresses.
  if (host.empty() || host.find('\0') != std::string::npos) return answer;
  answer.addresses = addressesOf(host, true);
  if (!answer.addresses.empty()) {
    answer.officialName = host;
    return answer;
  }
  std::istringstream lines(hostsText);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string addressText;
    HostAddress address;
    if (!(fields >> addressText) || !hostsAddress(addressText, address)) continue;
    std::string first;
    for (std::string name; fields >> name;) {
      if (first.empty()) first = name;
      if (!sameName(name, host)) continue;
      // Only the first matching line sets officialName; later matching lines just add their
      // addresses.
      if (answer.officialName.empty()) answer.officialName = first;
      addOnce(answer.addresses, address);
      // A line adds its address once, even when it lists the name twice.
      break;
    }
  }
  return answer;
}

StandInAnswer standInLookup(const std::string& host) {
  const StandInFile& file = standInFile();
  if (!file.named) return StandInAnswer();
  return hostsTextLookup(file.text, host);
}

std::vector<HostAddress> resolveHost(const std::string& host) {
  const StandInAnswer standIn = standInLookup(host);
  // A named file's answer is final even when it is empty; the system resolver is not asked.
  if (standIn.used) return standIn.addresses;
  return addressesOf(host, false);
}

}  // namespace platform
