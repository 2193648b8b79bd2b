// The privileged host: the one web host whose requests may use the services'
// privileged commands, and whose folder under the data root holds the portal
// page and the cross-site permission database. Lower-case (the services
// lower-case the Host), under the domain reserved for private use, and not a
// loopback name (browsers bypass their proxy for those). Whether an address
// reaches it is one rule, the proxy's, for the proxy and the portal alike.
#pragma once
#include <string>

inline constexpr char kPrivilegedHost[] = "varlume.internal";

// Whether a host text names the privileged host: in any letter case, %XX
// escapes decoded, with or without a port, a path or a final dot.
bool namesPrivilegedHost(const std::string& host);

// The page host the proxy reads in an absolute http address ("http://" in
// any case): the text between "http://" and the "/" before the first
// "VARLUME/" (any case) wherever it stands, the host included; without the
// marker, the text up to the first "/" after the host's first byte (the
// rest, trimmed, when none). Not decoded; empty for any other address.
std::string addressPageHost(const std::string& address);
// The same with the address's upper-cased copy at hand.
std::string addressPageHost(const std::string& address, const std::string& upperAddress);

// Whether a request for the address would run as the privileged host
// through the proxy: its page host names it.
bool addressReachesPrivilegedHost(const std::string& address);
