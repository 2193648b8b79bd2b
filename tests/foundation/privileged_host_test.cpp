// Which addresses run as the privileged host through the proxy: the page
// host the proxy reads (the text before the marker wherever the marker
// stands, else the host) names it in any spelling; no other address does.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "foundation/privileged_host.h"

namespace {

// One address, the page host the proxy should read from it, and whether that address runs as the
// privileged host; an empty pageHost means no page host is read.
struct AddressCase {
  const char* name;
  const char* address;
  const char* pageHost;
  bool privileged;
};

// gtest prints a failing case by its name alone.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class PrivilegedAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(PrivilegedAddresses, AreTheOnesWhosePageHostNamesIt) {
  const AddressCase& c = GetParam();
  EXPECT_EQ(addressPageHost(c.address), c.pageHost);
  EXPECT_EQ(addressReachesPrivilegedHost(c.address), c.privileged);
}

// The page host is cut at the first marker, even inside the host or after a path, so another
// site's address that names the privileged host later stays unprivileged; an https address, one
// with no scheme, or one starting with the marker yields an empty page host and is never
// privileged.
INSTANTIATE_TEST_SUITE_P(
    Addresses, PrivilegedAddresses,
    ::testing::Values(
        AddressCase{"ItsOwnAddress", "http://varlume.internal/varlume/file/SETPROXY?Host=a", "varlume.internal", true},
        AddressCase{"MarkerInTheHost", "http://varlume.internal.varlume/file/SETPROXY?Host=a", "varlume.internal",
                    true},
        AddressCase{"MarkerInCapitalsInTheHost", "HTTP://VARLUME.Internal.VARLUME/file/x", "VARLUME.Internal", true},
        AddressCase{"EscapedDot", "http://varlume%2Einternal/x", "varlume%2Einternal", true},
        AddressCase{"FinalDotAndPort", "http://varlume.internal.:80/x", "varlume.internal.:80", true},
        AddressCase{"MarkerAfterAPath", "http://varlume.internal/docs/varlume/file/x", "varlume.internal/docs", true},
        AddressCase{"NoPath", "http://varlume.internal", "varlume.internal", true},
        AddressCase{"AnotherSite", "http://a.example/varlume/file/x", "a.example", false},
        AddressCase{"LookalikeHost", "http://varlume.internal.example/x", "varlume.internal.example", false},
        AddressCase{"AnotherSitesMarkerNamingIt", "http://a.example/varlume/web/varlume.internal/x", "a.example",
                    false},
        AddressCase{"MarkerFirst", "http://varlume/x", "", false},
        AddressCase{"AnotherScheme", "https://varlume.internal/x", "", false},
        AddressCase{"NoScheme", "varlume.internal/x", "", false}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

// namesPrivilegedHost accepts any letter case, a final dot, a %2e escape, a port, a leading blank
// and a trailing path, but not a longer domain, a subdomain, the bare first label or empty text.
TEST(PrivilegedHostNames, AnySpellingOfTheNameOnly) {
  for (const char* host : {"varlume.internal", "VARLUME.Internal", "varlume.internal.", "varlume%2einternal",
                           "varlume.internal:8080", " varlume.internal/x"}) {
    EXPECT_TRUE(namesPrivilegedHost(host)) << host;
  }
  for (const char* host : {"varlume.internal.example", "a.varlume.internal", "varlume", ""}) {
    EXPECT_FALSE(namesPrivilegedHost(host)) << host;
  }
}

}  // namespace
