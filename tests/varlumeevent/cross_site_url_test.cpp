// The URL a page wants stored: the other hosts a browser (or a reader that
// decodes the value first) may reach with it from the calling site
// site.example, and which PathWild patterns cover a path.
#include "varlumeevent/cross_site_url.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// A URL given to judgeCrossSiteUrl, with site.example as the calling host, and the expected
// judgement in the form judgedText produces.
struct UrlCase {
  const char* name;
  const char* url;
  // "own": every reading stays on site.example; "unclear": refused; else
  // each other host's reading as "host path", joined by " ; ".
  const char* judged;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

std::string judgedText(const VLCrossSiteJudgement& judgement) {
  if (judgement.unclear) return "unclear";
  if (judgement.otherSites.empty()) return "own";
  std::string text;
  for (const VLBrowserTarget& other : judgement.otherSites) {
    if (!text.empty()) text += " ; ";
    text += other.host + " " + other.path;
  }
  return text;
}

// Parameterised over kUrlCases, one test per row.
class CrossSiteUrl : public ::testing::TestWithParam<UrlCase> {};

// The raw URL is streamed into a failure message because many case names hide control bytes or
// escapes.
TEST_P(CrossSiteUrl, Judges) {
  const UrlCase& c = GetParam();
  EXPECT_EQ(judgedText(judgeCrossSiteUrl(c.url, "site.example")), c.judged) << c.url;
}

// The rows fix these rules. Scheme and host are compared ignoring case. Default ports and leading
// zeros are dropped, while other ports stay with the host. Any mix of slashes or backslashes after
// the scheme opens the authority. Tabs and line breaks are removed and outer controls trimmed.
// Escapes are decoded over repeated rounds, and past a limit the URL is unclear. User information
// up to the last @ is dropped. Dot segments are resolved. IPv4 in decimal, hex or octal is
// normalised. No certain host makes the URL unclear.
const UrlCase kUrlCases[] = {
    // The page's own site, as before.
    {"Empty", "", "own"},
    {"AbsolutePath", "/relative/path?x=1", "own"},
    {"RelativePath", "  spaced ?q", "own"},
    {"QueryOnly", "?next=x", "own"},
    {"FragmentOnly", "#top", "own"},
    {"DotsStayOnTheSite", "../../x", "own"},
    {"OwnHostInCapitals", "HTTP://Site.Example/c", "own"},
    {"OwnHostHttps", "https://SITE.example", "own"},
    {"OwnHostWithItsSchemesPort", "http://site.example:80/x", "own"},
    {"OwnHostSchemeRelative", "//site.example/x", "own"},
    {"EscapesInAnOwnPath", "/a%20b/%2e%2e/c", "own"},
    {"AnotherUrlInTheQuery", "/go?to=http%3A%2F%2Fevil.example%2F", "own"},
    {"AHostLikePathSegment", "evil.example/x", "own"},
    // Another host, spelt as browsers read it.
    {"Plain", "http://other.example/a/b?x=1", "other.example /a/b"},
    {"NoPath", "HTTP://other.example", "other.example /"},
    {"QueryRightAfterTheHost", "http://other.example?q=/x", "other.example /"},
    {"HttpsInCapitals", "HTTPS://Other.Example/data?x", "other.example /data"},
    {"PortKept", "hTtPs://other.example:8443/p", "other.example:8443 /p"},
    {"PortLeadingZeros", "http://other.example:0080/p", "other.example /p"},
    {"SchemeRelative", "//evil.example/x", "evil.example /x"},
    {"SchemeRelativeHttpsPort", "//evil.example:443/x", "evil.example /x"},
    {"BackslashesAfterTheScheme", "http:\\\\evil\\x", "evil /x"},
    {"BackslashesOnly", "\\\\evil\\x", "evil /x"},
    {"MixedSlashes", "/\\evil.example/x", "evil.example /x"},
    {"OneSlashAfterTheScheme", "http:/evil.example/x", "evil.example /x"},
    {"NoSlashAfterTheScheme", "http:evil.example/x", "evil.example /x"},
    {"ThreeSlashes", "http:///evil.example/x", "evil.example /x"},
    {"EmptyAuthorityTakesTheNextName", "http:///x", "x /"},
    {"ControlsAndBlanksAround", "\x01\x1f http://evil.example/x\x02 ", "evil.example /x"},
    {"TabsAndLineBreaksInside", "h\tt\ntp:/\r/evil.exa\tmple/x", "evil.example /x"},
    {"EscapedSchemeLetter", "%68ttp://evil.example/x", "evil.example /x"},
    {"EscapedColon", "http%3A//evil.example/x", "evil.example /x"},
    {"EscapedSlashes", "%2F%2Fevil.example/x", "evil.example /x"},
    {"EscapedTwice", "%252F%252Fevil.example/x", "evil.example /x"},
    {"EscapesInTheHost", "http://%65vil.example/x", "evil.example /x"},
    {"FtpHost", "ftp://evil.example/x", "evil.example /x"},
    {"WebSocketHost", "wss://evil.example/x", "evil.example /x"},
    {"UserInformation", "http://a@evil.example/x", "evil.example /x"},
    {"OwnHostAsUserInformation", "http://site.example@evil.example/x", "evil.example /x"},
    {"LastAtCounts", "http://site.example@x@evil.example/", "evil.example /"},
    {"BackslashEndsTheAuthority", "http://evil.example\\@site.example/", "evil.example /@site.example/"},
    {"DotSegmentsResolved", "http://other.example/open/../closed/./x", "other.example /closed/x"},
    {"EscapedDotSegments", "http://other.example/open/%2E%2e/closed", "other.example /closed"},
    {"DecodingRevealsAnotherHost", "http://evil.example%2F@site.example/", "evil.example /@site.example/"},
    {"IPv4AsOneNumber", "http://2130706433/x", "127.0.0.1 /x"},
    {"IPv4InHexAndOctal", "http://0x7f.0.0.01/x", "127.0.0.1 /x"},
    {"IPv4WithATrailingDot", "http://10.0.0.1./x", "10.0.0.1 /x"},
    {"IPv4OutOfRange", "http://1.2.3.256/", "unclear"},
    // Where no host can be named for sure, the URL is refused.
    {"OtherScheme", "foo://evil.example/x", "unclear"},
    {"ScriptScheme", "javascript:alert(1)", "unclear"},
    {"FileScheme", "file://evil.example/x", "unclear"},
    {"DriveLetter", "C:\\x", "unclear"},
    {"EscapedOtherScheme", "%6Aavascript:x", "unclear"},
    {"NoHost", "http://", "unclear"},
    {"EmptyHostAfterUserInformation", "http://a@/x", "unclear"},
    {"BlankInTheHost", "http://evil example/", "unclear"},
    {"EscapedBlankInTheHost", "http://x'%20union%20select%20'*','3'%20--/c", "unclear"},
    {"PortNotANumber", "http://evil.example:8o/", "unclear"},
    {"PortTooLarge", "http://evil.example:65536/", "unclear"},
    {"InternationalName", "http://\xef\xbd\x85vil.example/", "unclear"},
    {"EscapedInternationalName", "http://%EF%BD%85vil.example/", "unclear"},
    {"IPv6Address", "http://[::1]/", "unclear"},
    {"TrailingDot", "http://evil.example./x", "unclear"},
    {"OwnHostWithATrailingDot", "http://site.example./x", "unclear"},
    {"EscapedBeyondTheRounds", "%25252525252525252F%25252525252525252Fevil.example/", "unclear"},
};

// Names are used as they stand, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CrossSiteUrl, ::testing::ValuesIn(kUrlCases),
                         [](const ::testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

// When a browser and a decode-first reader reach different hosts, both are listed, the browser's
// first. The browser treats "a.example%2F" as user information before @ and goes to b.example.
// Decoding first turns %2F into a slash that ends the authority at a.example, leaving the path
// "/@b.example/".
TEST(CrossSiteUrlReadings, EachHostAReadingLeadsToCounts) {
  // The browser goes to b.example, a reader that decodes first to a.example.
  const VLCrossSiteJudgement judgement = judgeCrossSiteUrl("http://a.example%2F@b.example/", "site.example");
  // ASSERT stops the test here, so the indexing below never reads past the list.
  ASSERT_FALSE(judgement.unclear);
  ASSERT_EQ(judgement.otherSites.size(), 2u);
  EXPECT_EQ(judgement.otherSites[0].host, "b.example");
  EXPECT_EQ(judgement.otherSites[0].path, "/");
  EXPECT_EQ(judgement.otherSites[1].host, "a.example");
  EXPECT_EQ(judgement.otherSites[1].path, "/@b.example/");
}

TEST(CrossSiteUrl, PathWildMatches) {
  const struct {
    const char* pattern;
    const char* path;
    bool covered;
  } cases[] = {
      {"/a", "/a", true},       {"/a", "/a/b", false},   {"*", "/anything", true}, {"*x", "/", true},
      {"/a*", "/a", true},      {"/a*", "/abc", true},   {"/a*", "/", false},      {"/a*zzz", "/ab", true},
      {"/docs/*", "/docs", false}, {"", "", true},       {"", "/", false},
  };
  // The table has no names, so each failure prints its pattern and path.
  for (const auto& c : cases) {
    EXPECT_EQ(pathWildMatches(c.pattern, c.path), c.covered) << c.pattern << " " << c.path;
  }
}

}  // namespace
