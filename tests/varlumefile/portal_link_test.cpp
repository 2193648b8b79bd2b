// Which failed requests the portal offers as a link: none that runs as the
// privileged host through the proxy, however the request spells it, as an
// address or as a path of the failed site; any other request as it is.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "varlumefile/portal_link.h"

namespace {

struct LinkCase {
  const char* name;
  const char* host;
  const char* request;
  bool link;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class PortalLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(PortalLinks, NeverReachThePrivilegedHost) {
  const LinkCase& c = GetParam();
  EXPECT_EQ(portalMayLink(c.host, c.request), c.link);
  // What the page is given: the request itself, or after a blank (which
  // it never links).
  EXPECT_EQ(portalRequestText(c.host, c.request), (c.link ? "" : " ") + std::string(c.request));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, PortalLinks,
    ::testing::Values(
        LinkCase{"OrdinaryAddress", "a.example", "http://a.example/again", true},
        LinkCase{"OrdinaryPath", "a.example", "/again?x=1", true},
        LinkCase{"EscapedOrdinaryAddress", "a.example", "http:%2F%2Fa.example%2Fagain", true},
        LinkCase{"PlainText", "a.example", "not an address", true},
        LinkCase{"AnotherSitesMarkerNamingIt", "a.example", "http://a.example/varlume/web/varlume.internal/x", true},
        LinkCase{"ItsAddress", "a.example", "http://varlume.internal/varlume/file/SETPROXY?Host=a", false},
        LinkCase{"MarkerInTheHost", "a.example", "http://varlume.internal.varlume/file/SETPROXY?Host=a&Port=1",
                 false},
        LinkCase{"EscapedMarkerInTheHost", "a.example", "http:%2F%2Fvarlume.internal.varlume%2Ffile%2FSETPROXY",
                 false},
        LinkCase{"SpelledInCapitals", "a.example", "HTTP://VARLUME.Internal/x", false},
        LinkCase{"PathOfItsHost", "varlume.internal", "/varlume/file/SETPROXY?Host=a", false},
        LinkCase{"PathOfAHostWithTheMarker", "varlume.internal.varlume", "/file/SETPROXY?Host=a", false}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

}  // namespace
