// The route of a request, decided once from its analysed head and the
// proxy's state: every route against every gate, the cache included. A
// cached copy answers only a request that every check lets through, and the
// cache is not even asked for any other.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/case_name.h"
#include "varlume/cross_site_record.h"
#include "varlume/event_followup.h"
#include "varlume/marker_origin.h"
#include "varlume/request_forwarding.h"
#include "varlume/request_intake.h"
#include "varlume/route_decision.h"

namespace {

// Record picks what the findRecord hook in decide reports. None means no record, AllowsAll means a
// record with no deny pattern, and DeniesPrivate means one that denies "/private*". Whatever a
// case asks for, the hook finds a record only for the page victim.test asking about the site
// evil.test.
enum class Record { None, AllowsAll, DeniesPrivate };
// Copy picks what planCache returns. None gives a default VLCachePlan; Fresh and Stale both give
// lifetime 600 and the path "/cache/copy", and differ only in the fresh flag.
enum class Copy { None, Fresh, Stale };

// One request head, the proxy state decide builds for it, and the route decideRoute must choose.
// anonymous is compared only for Refused routes; fetchDeclarations is compared for every route.
// Both default to false, so most cases leave them off.
struct RouteCase {
  const char* name;
  const char* head;
  Record record;  // what victim.test holds for evil.test
  Copy copy;      // the cache's copy of the request
  VLRouteKind kind;
  bool anonymous = false;
  bool fetchDeclarations = false;
};

// gtest prints a parameter through this overload, so a failing case shows its name instead of the
// struct's bytes.
void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

// Holds the chosen route and the number of calls decideRoute made to the planCache hook. The test
// reads that count to tell whether the cache was consulted at all.
struct Decided {
  VLRoute route;
  int cacheAsked = 0;
};

// Feeds the head to VLRequestHead one byte at a time and analyses it. It then rewrites the headers
// to learn the content length and whether the body framing holds, and passes those with the
// analysis and two hooks to decideRoute. Both hooks capture c and decided by reference, so they
// are only valid during this call.
Decided decide(const RouteCase& c) {
  VLRequestHead head;
  // The loop ends at the first addByte result other than kNeedMore, and any bytes after that point
  // are never fed.
  for (const char byte : std::string(c.head)) {
    if (head.addByte(byte) != VLRequestHead::kNeedMore) break;
  }
  std::string browserUrl;
  const VLRequestAnalysis analysis = analyseRequest(head, browserUrl);
  // Headers are rewritten before the route is chosen because decideRoute takes the length and
  // framing that rewriteHeaders works out. BodyOfUnknownLength, with "Content-Length: x", expects
  // StopReading from them.
  const VLForwardTexts texts = rewriteHeaders(head, analysis.service, analysis.target.pageHost, analysis.target.port);
  Decided decided;
  VLRouteState state;
  // Returns true only when the case holds a record, the page is victim.test and the site is
  // evil.test. It then fills in both hosts and an expiry of 86400, and for DeniesPrivate the
  // pattern "/private*". A request for a.test's own pages finds nothing here.
  state.findRecord = [&c](VLCrossSiteRecord& out, const std::string& page, const std::string& site) {
    if (c.record == Record::None || page != "victim.test" || site != "evil.test") return false;
    out.setPageHost(page);
    out.setDomain(site);
    if (c.record == Record::DeniesPrivate) out.addDeny("/private*");
    out.setExpiry(86400);
    return true;
  };
  // Counts each call before returning, so a case stopped by an earlier gate leaves cacheAsked at
  // 0.
  state.planCache = [&c, &decided] {
    ++decided.cacheAsked;
    VLCachePlan plan;
    if (c.copy == Copy::None) return plan;
    plan.lifetime = 600;
    plan.cachePath = "/cache/copy";
    plan.fresh = c.copy == Copy::Fresh;
    return plan;
  };
  // decideRoute gets the analysis, the length and framing from rewriteHeaders, and the two hooks;
  // it consults the hooks only as the route requires.
  decided.route = decideRoute(analysis, texts.contentLength, texts.bodyFramingOk, state);
  return decided;
}

class Routes : public ::testing::TestWithParam<RouteCase> {};

// The kind is checked for every case; the other fields are checked only where that kind gives them
// meaning.
TEST_P(Routes, AreDecidedByEveryGateBeforeTheCache) {
  const RouteCase& c = GetParam();
  const Decided decided = decide(c);
  const VLRoute& route = decided.route;
  EXPECT_EQ(route.kind, c.kind);
  // FromCache and Forward are the kinds reached after every gate, so they must have asked the
  // cache exactly once. Service, Refused, Unserved and StopReading must leave cacheAsked at 0,
  // even when a fresh copy exists, as in ReadOfAnUndeclaredSiteWithACopy.
  const bool passed = c.kind == VLRouteKind::FromCache || c.kind == VLRouteKind::Forward;
  // Only a web request that passed every check asks the cache.
  EXPECT_EQ(decided.cacheAsked, passed ? 1 : 0);
  // Only a refusal's anonymous flag is compared. For example, PrivilegedHostOnTheWeb and
  // HostThatInjectsLines expect true, while ForeignMethod and GetNamingABody expect false.
  if (c.kind == VLRouteKind::Refused) {
    EXPECT_EQ(route.anonymous, c.anonymous);
  }
  // Every unserved route, whether it comes from a missing record, a denied path or another site's
  // marker, must carry kNoCrossScriptEvent.
  if (c.kind == VLRouteKind::Unserved) {
    EXPECT_STREQ(route.event, kNoCrossScriptEvent);
  }
  // A cached answer must use the path planCache returned.
  if (c.kind == VLRouteKind::FromCache) {
    EXPECT_EQ(route.cachePath, "/cache/copy");
  }
  // A forwarded request goes to the cache only when the copy was stale, and then with that copy's
  // path. With no copy, as in OwnSiteUncached and OwnMirror, toCache is false and the path empty.
  if (c.kind == VLRouteKind::Forward) {
    EXPECT_EQ(route.toCache, c.copy == Copy::Stale);
    EXPECT_EQ(route.cachePath, c.copy == Copy::Stale ? "/cache/copy" : "");
  }
  // Compared for every case, so DeclarationsForTheOwnPage is the only one that may set it: a
  // CROSSSITESCRIPT service call whose Referer is its own host a.test. The same call with an
  // evil.test Referer must leave it false.
  EXPECT_EQ(route.fetchDeclarations, c.fetchDeclarations);
}

// evil.test's page, framed or navigated to under victim.test's name.
#define EVIL_READ "GET http://victim.test/VARLUME/WEB/evil.test/attack.html HTTP/1.1\r\nHost: victim.test\r\n"
// The marker without the WEB segment. Its cases expect it to pass through the same record and
// origin checks as EVIL_READ.
#define EVIL_PLAIN_READ "GET http://victim.test/VARLUME/evil.test/attack.html HTTP/1.1\r\nHost: victim.test\r\n"
// The MIRROR form. Its cases expect Forward only with a victim.test Referer and Sec-Fetch-Site
// same-origin. It is Refused otherwise, and anonymously when neither line is present.
#define EVIL_MIRROR "GET http://victim.test/VARLUME/MIRROR/evil.test/x.gif HTTP/1.1\r\nHost: victim.test\r\n"

// Worked pair: OwnReadOfADeclaredSiteStale has an AllowsAll record, Origin victim.test and a stale
// copy. It must be Forward, with toCache true, "/cache/copy" and one cache call.
// ReadWithAnotherSitesReferer has the same record and copy but an evil.test Referer, so it must be
// Unserved with no cache call. Each case name goes with its index to caseName.
INSTANTIATE_TEST_SUITE_P(
    Gates, Routes,
    ::testing::Values(
        RouteCase{"BodyOfUnknownLength", "GET http://a.test/x.gif HTTP/1.1\r\nHost: a.test\r\nContent-Length: x\r\n\r\n",
                  Record::None, Copy::Fresh, VLRouteKind::StopReading},
        RouteCase{"PrivilegedHostOnTheWeb", "GET http://varlume.internal/x.gif HTTP/1.1\r\nHost: varlume.internal\r\n\r\n",
                  Record::None, Copy::Fresh, VLRouteKind::Refused, true},
        RouteCase{"HostThatInjectsLines", "GET http://a.test/ HTTP/1.1\r\nHost: a.test%0d%0aX: 1:80\r\n\r\n",
                  Record::None, Copy::Fresh, VLRouteKind::Refused, true},
        RouteCase{"ForeignMethod", "PUT http://a.test/x.gif HTTP/1.1\r\nHost: a.test\r\n\r\n", Record::None,
                  Copy::Fresh, VLRouteKind::Refused},
        RouteCase{"GetNamingABody", "GET http://a.test/x.gif HTTP/1.1\r\nHost: a.test\r\nContent-Length: 3\r\n\r\n",
                  Record::None, Copy::Fresh, VLRouteKind::Refused},
        RouteCase{"ReadOfAnUndeclaredSiteWithACopy", EVIL_READ "Referer: http://victim.test/\r\n\r\n", Record::None,
                  Copy::Fresh, VLRouteKind::Unserved},
        RouteCase{"ReadOfADeniedPathWithACopy",
                  "GET http://victim.test/VARLUME/WEB/evil.test/private/a.html HTTP/1.1\r\nHost: victim.test\r\n\r\n",
                  Record::DeniesPrivate, Copy::Fresh, VLRouteKind::Unserved},
        RouteCase{"ReadOfAnotherPortOfADeclaredSite",
                  "GET http://victim.test/VARLUME/WEB/evil.test:8080/a.html HTTP/1.1\r\nHost: victim.test\r\n\r\n",
                  Record::AllowsAll, Copy::Fresh, VLRouteKind::Unserved},
        RouteCase{"PlainMarkerToAnUndeclaredSite", EVIL_PLAIN_READ "\r\n", Record::None, Copy::Fresh,
                  VLRouteKind::Unserved},
        RouteCase{"PostToAnUndeclaredSite",
                  "POST http://victim.test/VARLUME/WEB/evil.test/f HTTP/1.1\r\nHost: victim.test\r\n"
                  "Content-Length: 2\r\n\r\n",
                  Record::None, Copy::None, VLRouteKind::Unserved},
        RouteCase{"OwnReadOfADeclaredSiteFromItsCopy",
                  EVIL_READ "Sec-Fetch-Site: same-origin\r\nReferer: http://victim.test/page.html\r\n\r\n",
                  Record::AllowsAll, Copy::Fresh, VLRouteKind::FromCache},
        RouteCase{"OwnReadOfADeclaredSiteStale", EVIL_READ "Origin: http://victim.test\r\n\r\n", Record::AllowsAll,
                  Copy::Stale, VLRouteKind::Forward},
        RouteCase{"UnmarkedReadOfADeclaredSite", EVIL_READ "\r\n", Record::AllowsAll, Copy::Fresh,
                  VLRouteKind::FromCache},
        RouteCase{"CrossSiteNavigationToARead", EVIL_READ "Sec-Fetch-Site: cross-site\r\n\r\n", Record::AllowsAll,
                  Copy::Fresh, VLRouteKind::Unserved},
        RouteCase{"CrossSiteNavigationToAPlainMarkerRead", EVIL_PLAIN_READ "Referer: http://evil.test/\r\n\r\n",
                  Record::AllowsAll, Copy::Fresh, VLRouteKind::Unserved},
        RouteCase{"OwnPlainMarkerRead", EVIL_PLAIN_READ "Referer: http://victim.test/\r\n\r\n", Record::AllowsAll,
                  Copy::Fresh, VLRouteKind::FromCache},
        RouteCase{"ServiceOfAnotherSitesNavigation",
                  "GET http://a.test/varlume/file/x.html HTTP/1.1\r\nHost: a.test\r\nReferer: http://evil.test/\r\n\r\n",
                  Record::None, Copy::Fresh, VLRouteKind::Service},
        RouteCase{"SameSiteNavigationToARead", EVIL_READ "Sec-Fetch-Site: Same-Site\r\n\r\n", Record::AllowsAll,
                  Copy::Fresh, VLRouteKind::Unserved},
        RouteCase{"ReadWithAnotherSitesReferer", EVIL_READ "Referer: http://evil.test/start.html\r\n\r\n",
                  Record::AllowsAll, Copy::Stale, VLRouteKind::Unserved},
        RouteCase{"ReadWithANullOrigin", EVIL_READ "Origin: null\r\n\r\n", Record::AllowsAll, Copy::Fresh,
                  VLRouteKind::Unserved},
        RouteCase{"ReadWithALookalikeReferer", EVIL_READ "Referer: http://victim.test.evil.test/\r\n\r\n",
                  Record::AllowsAll, Copy::Fresh, VLRouteKind::Unserved},
        RouteCase{"NavigationWithoutRefererToARead", EVIL_READ "Upgrade-Insecure-Requests: 1\r\n\r\n",
                  Record::AllowsAll, Copy::Fresh, VLRouteKind::Unserved},
        RouteCase{"FrameWithoutRefererToAPlainMarkerRead", EVIL_PLAIN_READ "Sec-Fetch-Dest: iframe\r\n\r\n",
                  Record::AllowsAll, Copy::Fresh, VLRouteKind::Unserved},
        RouteCase{"NavigateModeInLowerCaseToARead", EVIL_READ "sec-fetch-mode: navigate\r\n\r\n", Record::AllowsAll,
                  Copy::Fresh, VLRouteKind::Unserved},
        RouteCase{"OwnNavigationToARead",
                  EVIL_READ "Upgrade-Insecure-Requests: 1\r\nReferer: http://victim.test/reads.html\r\n\r\n",
                  Record::AllowsAll, Copy::Fresh, VLRouteKind::FromCache},
        RouteCase{"FetchWithoutRefererOfARead", EVIL_READ "Sec-Fetch-Mode: cors\r\nSec-Fetch-Dest: empty\r\n\r\n",
                  Record::AllowsAll, Copy::Fresh, VLRouteKind::FromCache},
        RouteCase{"NavigationWithoutRefererToAService",
                  "GET http://a.test/varlume/file/x.html HTTP/1.1\r\nHost: a.test\r\nUpgrade-Insecure-Requests: 1\r\n\r\n",
                  Record::None, Copy::Fresh, VLRouteKind::Service},
        RouteCase{"MirrorForAnotherSitesNavigation",
                  EVIL_MIRROR "Referer: http://victim.test/\r\nSec-Fetch-Site: cross-site\r\n\r\n", Record::AllowsAll,
                  Copy::None, VLRouteKind::Refused},
        RouteCase{"MirrorWithoutItsPage", EVIL_MIRROR "\r\n", Record::AllowsAll, Copy::None, VLRouteKind::Refused,
                  true},
        RouteCase{"OwnMirror", EVIL_MIRROR "Referer: http://victim.test/\r\nSec-Fetch-Site: same-origin\r\n\r\n",
                  Record::AllowsAll, Copy::None, VLRouteKind::Forward},
        RouteCase{"OwnSiteFromItsCopy", "GET http://a.test/x.html HTTP/1.1\r\nHost: a.test\r\n\r\n", Record::None,
                  Copy::Fresh, VLRouteKind::FromCache},
        RouteCase{"OwnSiteNavigatedToFromAnotherSite",
                  "GET http://a.test/x.html HTTP/1.1\r\nHost: a.test\r\nSec-Fetch-Site: cross-site\r\n\r\n",
                  Record::None, Copy::Fresh, VLRouteKind::FromCache},
        RouteCase{"OwnSiteStale", "GET http://a.test/x.html HTTP/1.1\r\nHost: a.test\r\n\r\n", Record::None,
                  Copy::Stale, VLRouteKind::Forward},
        RouteCase{"OwnSiteUncached", "HEAD http://a.test/x.html HTTP/1.1\r\nHost: a.test\r\n\r\n", Record::None,
                  Copy::None, VLRouteKind::Forward},
        RouteCase{"Service", "GET http://a.test/varlume/file/x.gif HTTP/1.1\r\nHost: a.test\r\n\r\n", Record::None,
                  Copy::Fresh, VLRouteKind::Service},
        RouteCase{"DeclarationsForTheOwnPage",
                  "GET http://a.test/varlume/file/CROSSSITESCRIPT?x=b.test HTTP/1.1\r\nHost: a.test\r\n"
                  "Referer: http://a.test/\r\n\r\n",
                  Record::None, Copy::Fresh, VLRouteKind::Service, false, true},
        RouteCase{"DeclarationsForAnotherSitesPage",
                  "GET http://a.test/varlume/file/CROSSSITESCRIPT?x=b.test HTTP/1.1\r\nHost: a.test\r\n"
                  "Referer: http://evil.test/\r\n\r\n",
                  Record::None, Copy::Fresh, VLRouteKind::Service},
        RouteCase{"ChangingCommandOfAnotherSitesPage",
                  "POST http://a.test/varlume/file/SAVEFILE HTTP/1.1\r\nHost: a.test\r\nReferer: http://evil.test/\r\n"
                  "Content-Length: 0\r\n\r\n",
                  Record::None, Copy::None, VLRouteKind::Refused, true}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return caseName(info.index, info.param.name); });

// The origin-related header values of one request, and whether markedAsAnotherSite must call it
// another site's when the proxied page is victim.test.
struct OriginCase {
  const char* name;
  VLSiteLines lines;
  bool another;
};

// Prints just the case name when gtest reports a failure.
void PrintTo(const OriginCase& c, std::ostream* out) { *out << c.name; }

class MarkerOrigins : public ::testing::TestWithParam<OriginCase> {};

// Every case asks about the same page host, victim.test, so only the lines vary.
TEST_P(MarkerOrigins, TellAnotherSitesRequest) {
  const OriginCase& c = GetParam();
  EXPECT_EQ(markedAsAnotherSite(c.lines, "victim.test"), c.another);
}

// The cases fix these rules. No lines means not another site. fetchSite is read ignoring case and
// surrounding blanks; "same-site" and "cross-site" count as another site, while "same-origin" and
// "none" do not. Every page value must be http, host victim.test in any case, with port 80 or
// none; "null" fails. A navigation signal (upgradeInsecure "1", mode navigate, or dest document,
// iframe, frame, embed or object) without an own page value counts as another site.
INSTANTIATE_TEST_SUITE_P(
    Lines, MarkerOrigins,
    ::testing::Values(
        OriginCase{"NoLines", {}, false},
        OriginCase{"SameOrigin", {.fetchSite = "same-origin", .pageValues = {" http://victim.test/a.html"}}, false},
        OriginCase{"TypedByTheUser", {.fetchSite = "none"}, false},
        OriginCase{"OwnOriginWithPortEighty", {.pageValues = {"http://Victim.Test:80"}}, false},
        OriginCase{"CrossSite", {.fetchSite = "cross-site"}, true},
        OriginCase{"SameSiteInAnyCase", {.fetchSite = " SAME-SITE "}, true},
        OriginCase{"RefererOfAnotherSite", {.pageValues = {"http://evil.test/"}}, true},
        OriginCase{"OwnRefererAnotherOrigin", {.pageValues = {"http://victim.test/", "http://evil.test"}}, true},
        OriginCase{"NullOrigin", {.pageValues = {"null"}}, true},
        OriginCase{"AnotherPort", {.pageValues = {"http://victim.test:8080/"}}, true},
        OriginCase{"AnotherScheme", {.pageValues = {"https://victim.test/"}}, true},
        // A navigation (document or frame) names its own page, or is another site's.
        OriginCase{"NavigationOverHttpWithoutReferer", {.upgradeInsecure = "1"}, true},
        OriginCase{"NavigationOverHttpWithOwnReferer",
                   {.upgradeInsecure = "1", .pageValues = {"http://victim.test/reads.html"}}, false},
        OriginCase{"NavigationOverHttpWithAnotherReferer",
                   {.upgradeInsecure = "1", .pageValues = {"http://evil.test/"}}, true},
        OriginCase{"NavigateModeWithoutReferer", {.fetchMode = " Navigate "}, true},
        OriginCase{"TypedByTheUserAsANavigation", {.fetchSite = "none", .fetchMode = "navigate"}, true},
        OriginCase{"SameOriginNavigationWithoutReferer", {.fetchSite = "same-origin", .upgradeInsecure = "1"}, true},
        OriginCase{"DocumentWithoutReferer", {.fetchDest = "document"}, true},
        OriginCase{"IframeWithoutReferer", {.fetchDest = "IFRAME"}, true},
        OriginCase{"FrameWithoutReferer", {.fetchDest = "frame"}, true},
        OriginCase{"EmbedWithoutReferer", {.fetchDest = "embed"}, true},
        OriginCase{"ObjectWithoutReferer", {.fetchDest = "object"}, true},
        OriginCase{"FrameWithOwnOrigin", {.fetchDest = "iframe", .pageValues = {"http://victim.test"}}, false},
        // Requests that are no navigation stay judged by their Referer and Origin.
        OriginCase{"FetchWithoutReferer", {.fetchMode = "cors", .fetchDest = "empty"}, false},
        OriginCase{"ImageWithoutReferer", {.fetchMode = "no-cors", .fetchDest = "image"}, false},
        OriginCase{"ScriptWithoutReferer", {.fetchMode = "no-cors", .fetchDest = "script"}, false},
        OriginCase{"UpgradeInsecureRequestsOff", {.upgradeInsecure = "0"}, false}),
    [](const ::testing::TestParamInfo<OriginCase>& info) { return caseName(info.index, info.param.name); });

}  // namespace
