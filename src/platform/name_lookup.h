// What a host name stands for on this machine: the addresses the system's
// resolver (hosts file, DNS and the rest of its order) gives for it. Where
// the environment's VARLUME_HOSTS_FILE names a hosts-style file (the system
// tests set it, so no name of theirs leaves the machine), that file alone
// answers for every name: the names it lists have its addresses, any other
// name has none, and the system's resolver is never asked. A numeric address
// stands for itself either way.
#pragma once
#include <string>
#include <vector>

#include "platform/local_addresses.h"

namespace platform {

// Every IPv4 and IPv6 address `host` resolves to here, in the resolver's
// order, each once; empty for a name that resolves to none or a failed look-up.
std::vector<HostAddress> resolveHost(const std::string& host);

// The answer of the stand-in hosts file. `used` is false when the
// environment names none: the system's resolver answers then.
struct StandInAnswer {
  bool used = false;
  std::vector<HostAddress> addresses;  // in the file's order, each once
  std::string officialName;            // the first name of the first line listing it
};
StandInAnswer standInLookup(const std::string& host);

// Pure: the answer of hosts-file text `hostsText` ("address name..." lines,
// "#" starts a comment) for a name (compared without regard to case); `used` true.
StandInAnswer hostsTextLookup(const std::string& hostsText, const std::string& host);

}  // namespace platform
