// The proxy's code under test looks names up (a.example, b.example): this
// test program answers them from this machine's hosts file alone
// (platform/name_lookup.h), so none of them reaches a name server; names it
// does not list resolve to nothing, as they would there.
#include <cstdlib>

namespace {

const int kHostsFileSet = ::setenv("VARLUME_HOSTS_FILE", "/etc/hosts", 0);

}  // namespace
