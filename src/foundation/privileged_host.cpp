#include "foundation/privileged_host.h"

#include "foundation/strings.h"
#include "foundation/url_escape.h"

bool namesPrivilegedHost(const std::string& host) {
  std::string name = toLower(trim(urlDecode(host), true));
  name = name.substr(0, name.find_first_of(":/\\?"));
  while (!name.empty() && name.back() == '.') name.pop_back();
  return name == kPrivilegedHost;
}

std::string addressPageHost(const std::string& address) {
  const std::string upper = toUpper(address);
  if (upper.compare(0, 7, "HTTP://") != 0) return std::string();
  const std::size_t marker = upper.find("VARLUME/");
  if (marker != std::string::npos) return marker >= 8 ? address.substr(7, marker - 8) : std::string();
  const std::size_t slash = address.find('/', 8);
  return slash == std::string::npos ? trim(address.substr(7), true) : address.substr(7, slash - 7);
}

bool addressReachesPrivilegedHost(const std::string& address) {
  return namesPrivilegedHost(addressPageHost(address));
}
