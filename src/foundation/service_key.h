// The key that tells the services a request came through this user's own
// proxy. The proxy makes a new one at each start, into a file that only the
// user can read, outside the data root; it sends it in one header line of
// every request it forwards to a service and drops any such line a page
// sent. The services answer only requests whose key lines all carry it.
#pragma once
#include <string>
#include <vector>

inline constexpr char kServiceKeyHeader[] = "X-Varlume-Service-Key";
inline constexpr char kServiceKeyFileName[] = "ServiceKey";

// The key file in the "Varlume\" folder of the local application-data
// folder `localAppData` (a well-known folder in either form).
std::string serviceKeyFileIn(const std::string& localAppData);
// The key file of this user, found as every program finds its folders.
std::string serviceKeyFile();

// Whether a header line is a key line: the name in any letter case, blanks
// or tabs before and after it allowed, then ":".
bool isServiceKeyLine(const std::string& line);
// A key line's value: the text after ":", trimmed of blanks, tabs, CR, LF.
std::string serviceKeyValue(const std::string& line);
// The header line that carries `key`, ending with CR LF.
std::string serviceKeyLine(const std::string& key);

// A new key: 32 random bytes as 64 lower-case hex digits; empty when the
// system gives no random bytes.
std::string newServiceKey();

enum class VLServiceKeyDecision { Admit, Refuse };
// Admit only when `expected` is a key (not empty), the head held at least
// one key line (`keyLines`, whole lines), and every one of them carries
// exactly `expected`, compared in a time that does not depend on where
// they differ.
VLServiceKeyDecision serviceKeyDecision(const std::string& expected,
                                        const std::vector<std::string>& keyLines);
