// The stand-in hosts file: its answers for names, listed or not, and for
// numeric addresses, by a table; and a program whose environment names one
// asks nothing else.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/name_lookup.h"
#include "platform/files.h"
#include "platform/sockets.h"
#include "support/case_name.h"
#include "support/host_address_text.h"
#include "temp_folder.h"

namespace {

using platform::HostAddress;
using testaddress::v4;
using testaddress::v6;

// In this text, a "#" starts a comment, even after names, so hidden.test is never listed. Names
// match in any case, and a name on two lines gets both addresses in file order. The official name
// is the first name on the first matching line. The bad-address line and the address with no names
// add nothing.
const char kHosts[] =
    "# a comment line\n"
    "127.0.0.1\tlocalhost loopback.test # the rest is comment: hidden.test\n"
    "::1 localhost ip6-localhost\n"
    "\n"
    "10.0.0.7 Site.Test www.site.test\n"
    "10.0.0.8 other.test site.test\n"
    "not-an-address broken.test\n"
    "10.0.0.9\n";

// One row: the host asked for, the addresses expected in order, and the official name expected.
struct LookupCase {
  const char* host;
  std::vector<HostAddress> addresses;
  const char* officialName;
};

class HostsText : public ::testing::TestWithParam<LookupCase> {};

TEST_P(HostsText, AnswersFromTheFileAlone) {
  const LookupCase& c = GetParam();
  const platform::StandInAnswer answer = platform::hostsTextLookup(kHosts, c.host);
  // used is true in every row, even when nothing matches, so the text alone answers.
  EXPECT_TRUE(answer.used);
  EXPECT_EQ(answer.addresses, c.addresses);
  EXPECT_EQ(answer.officialName, c.officialName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostsText,
    ::testing::Values(
        LookupCase{"localhost", {v4("127.0.0.1"), v6("::1")}, "localhost"},
        LookupCase{"loopback.test", {v4("127.0.0.1")}, "localhost"},
        LookupCase{"hidden.test", {}, ""},
        LookupCase{"SITE.test", {v4("10.0.0.7"), v4("10.0.0.8")}, "Site.Test"},
        LookupCase{"www.site.test", {v4("10.0.0.7")}, "Site.Test"},
        LookupCase{"broken.test", {}, ""},
        LookupCase{"a.test", {}, ""},
        LookupCase{"", {}, ""},
        LookupCase{"10.0.0.9", {v4("10.0.0.9")}, "10.0.0.9"},
        LookupCase{"127.1", {v4("127.0.0.1")}, "127.1"},
        LookupCase{"2001:db8::77", {v6("2001:db8::77")}, "2001:db8::77"}),
    [](const ::testing::TestParamInfo<LookupCase>& info) {
      // The index is passed along with the host, since hosts such as the empty string cannot name
      // a test alone.
      return caseName(info.index, info.param.host);
    });

TEST(HostsText, ANameWithAZeroByteFindsNothing) {
  // The explicit length of 20 keeps the zero byte and the text after it in the string, so a lookup
  // that stopped at the zero would wrongly match localhost.
  const std::string host("localhost\0.evil.test", 20);
  EXPECT_TRUE(platform::hostsTextLookup(kHosts, host).addresses.empty());
}

// In a fresh process (the file is read once, at the first look-up): the
// named file answers for every name, localhost too, and connections and the
// official name follow it.
TEST(NameLookupDeathTest, AProgramGivenAHostsFileAsksItAlone) {
  // The threadsafe style runs the child from a fresh start of the test binary, so no earlier
  // look-up in this process has already read a hosts file.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempFolder folder;
  const std::string hosts = folder.path("hosts");
  ASSERT_TRUE(platform::writeFileAtomic(hosts, "127.0.0.1 alias.test\n"));
  const platform::Socket listener = platform::tcpSocket();
  // The listener takes a free loopback port, so the child's connect to alias.test has something to
  // reach.
  ASSERT_TRUE(platform::bindSocket(listener, platform::kLoopbackAddress, 0));
  ASSERT_TRUE(platform::listenSocket(listener, 4));
  const int port = platform::localPort(listener);
  // The child prints each of its five checks as 0 or 1, and the "11111" pattern shows which one
  // failed. localhost must resolve to nothing, since the given file does not list it.
  EXPECT_EXIT(
      {
        ::setenv("VARLUME_HOSTS_FILE", hosts.c_str(), 1);
        std::string official;
        const platform::Socket socket = platform::tcpSocket();
        const bool alias = platform::resolveHost("alias.test") == std::vector<HostAddress>{v4("127.0.0.1")};
        const bool noLocalhost = platform::resolveHost("localhost").empty();
        const bool connects = platform::connectSocket(socket, "alias.test", port, 5);
        const bool named = platform::officialHostName("ALIAS.test", official) == 0 && official == "alias.test";
        const bool unknown = platform::officialHostName("a.test", official) == platform::kErrHostNotFound;
        std::cerr << alias << noLocalhost << connects << named << unknown;
        std::exit(alias && noLocalhost && connects && named && unknown ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "11111");
  // The listener is closed only after the child has finished.
  platform::closeSocket(listener);
}

}  // namespace
