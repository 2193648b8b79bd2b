// Cross-site requests and what follows a request that cannot be served, on
// the real varlume: declarations fetched through an upstream proxy that
// answers by host, the check applied to every cross-site request, and the
// event follow-up against scripted stand-ins of the event service (services
// + 3) and the file service (services + 0). Every browser request gets
// exactly one answer, in its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"
#include "support/origin_server.h"
#include "support/proxy_process.h"
#include "support/sandbox.h"
#include "support/service_process.h"

namespace {

using origin::VLOriginServer;
using origin::VLReceived;
using origin::VLReply;
using proxytest::exchangeAnswers;

// Time limit in milliseconds that ask hands to exchangeAnswers for all answers on one connection.
// The test with twenty large declarations calls exchangeAnswers directly with 90000 instead.
constexpr int kAnswerMs = 25000;
constexpr const char* kPrivileged = "varlume.internal";

// The head and the key are both lowercased, so the match ignores case, and rfind takes the last
// occurrence. Because the key begins with CR LF, the request line can never match. For example,
// head "GET / HTTP/1.1\r\nhost:  siteb.test\r\n\r\n" with name "Host" yields "siteb.test": the
// leading spaces are skipped, and the text is cut from the original-case head up to the next CR
// LF.
std::string headerValue(const std::string& head, const std::string& name) {
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string key = "\r\n" + name + ":";
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = lower.rfind(key);
  if (at == std::string::npos) return std::string();
  const std::size_t start = head.find_first_not_of(' ', at + key.size());
  return head.substr(start, head.find("\r\n", start) - start);
}

// Takes the first "name=" found anywhere in the path and returns the text up to the next '&', or
// to the end. For "/getEvent?Path=/a?b=1&Event=NOWEB", "Path" gives "/a?b=1", keeping the '?' and
// '=' since only '&' ends a value, and "Event" gives "NOWEB".
std::string parameter(const std::string& path, const std::string& name) {
  const std::size_t at = path.find(name + "=");
  if (at == std::string::npos) return std::string();
  const std::size_t start = at + name.size() + 1;
  return path.substr(start, path.find('&', start) - start);
}

// What the stand-in of the file service answers for /getPortal: the
// redirect, its body naming the same location.
std::string portalReply(const std::string& host, const std::string& query, bool head) {
  // Host and query go into the location as received, with no escaping. Content-Length always
  // counts the body, so a HEAD answer declares the same length as the GET answer but carries no
  // body. The tests expect these exact bytes back at the browser.
  const std::string location = std::string("http://") + kPrivileged +
                               "/varlume/file/varlumeportal.html?Host=" + host + "&Query=" + query;
  const std::string body = "<a href='" + location + "'>here</a>";
  const std::string text = "HTTP/1.1 302 Object moved\r\nLocation: " + location +
                           "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n";
  return head ? text : text + body;
}

// 200 text/plain answer; with head set, the headers keep the body's length but the body is left
// off, as in portalReply.
std::string plainReply(const std::string& body, bool head = false) {
  const std::string text = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  return head ? text : text + body;
}

class CrossSiteRoad : public ::testing::Test {
 protected:
  // Starts the stand-ins (the event service unless told otherwise), an
  // upstream proxy when asked, and varlume.
  void start(bool upstream, bool eventService = true) {
    servicesBase = proxytest::freeServicesBase({0, 3});
    ASSERT_GT(servicesBase, 0);
    // Paths starting with /getPortal? get the redirect built from their Host and Query parameters.
    // Any other path is echoed as "file " + path, so a test can read from the answer which path
    // varlume asked the file service for.
    file = std::make_unique<VLOriginServer>(
        [](const VLReceived& r) {
          const std::string path = r.path();
          if (path.rfind("/getPortal?", 0) == 0) {
            return VLReply::bytes(portalReply(parameter(path, "Host"), parameter(path, "Query"), r.method() == "HEAD"));
          }
          return VLReply::bytes(plainReply("file " + path, r.method() == "HEAD"));
        },
        servicesBase);
    ASSERT_TRUE(file->listening());
    if (eventService) {
      // The table and the delay are read under eventsMutex, the lock registerEvent also takes. A
      // Path|Event pair that was never registered gets a 500 with an empty body. A registered pair
      // gets its target as the text of a 200 answer.
      event = std::make_unique<VLOriginServer>(
          [this](const VLReceived& r) {
            const std::string path = r.path();
            // Anything but /getEvent is echoed, e.g. "event
            // /CROSSSITESCRIPT?siteb.test&sitec.test", which is the answer the declaration tests
            // expect for the page's script request.
            if (path.rfind("/getEvent?", 0) != 0) return VLReply::bytes(plainReply("event " + path));
            std::string target;
            int delay = 0;
            {
              std::lock_guard<std::mutex> lock(eventsMutex);
              // The key is built the way registerEvent builds it, e.g. "/data.xml|NOWEB".
              auto found = events.find(parameter(path, "Path") + "|" + parameter(path, "Event"));
              if (found != events.end()) target = found->second;
              delay = eventDelayMs;
            }
            VLReply reply = target.empty()
                                ? VLReply::bytes("HTTP/1.1 500 Internal server error\r\nContent-Length: 0\r\n\r\n")
                                : VLReply::bytes(plainReply(target));
            // The delay comes before the first step of the answer;
            // ASlowEventServiceStillGivesTheEvent sets it to 1200 ms, well under kAnswerMs.
            reply.steps[0].pauseMsBefore = delay;
            return reply;
          },
          servicesBase + 3);
      ASSERT_TRUE(event->listening());
    }
    std::vector<std::string> arguments;
    if (upstream) {
      web = std::make_unique<VLOriginServer>([this](const VLReceived& r) { return answerWeb(r); });
      ASSERT_TRUE(web->listening());
      arguments = {"-x", "127.0.0.1", "-y", std::to_string(web->port())};
    }
    ASSERT_TRUE(proxy.start(box, servicesBase, arguments));
  }

  // The upstream proxy: answers as the site the request names.
  VLReply answerWeb(const VLReceived& r) {
    const std::string host = headerValue(r.head, "Host");
    const std::string path = r.path();
    const bool declaration = path.find("/varlume.txt") != std::string::npos;
    if (host == "siteb.test" && declaration) {
      // Sent without a length and read until close. The declaration test shows the outcome: for
      // pagea.test's page, /public and /private/shared/doc pass, while /private/x and its case,
      // query, escape and dot-segment variants are refused.
      return VLReply::untilClose("domain=siteb.test\ndeny\npath=/private*\nallow\nfrom=pagea.test\npath=/private/shared*\n");
    }
    // Every host whose name starts with "many" gets the same declaration, so any of the numbered
    // sites can be probed with /open and /blocked.
    if (host.rfind("many", 0) == 0 && declaration) return VLReply::untilClose("deny\npath=/blocked*\n");
    if (host.rfind("large", 0) == 0 && declaration) {
      // Just under the size bound; its one pattern comes last.
      std::string body = "deny\n";
      while (body.size() < 1024 * 1024 - 100) body += "# filler filler filler filler filler filler filler\n";
      // Each filler line is 51 bytes. The loop stops at the first size of at least 1048476 (1 MiB
      // minus 100), so the body ends at most at 1048526. With the 15-byte pattern the whole stays
      // under 1048576.
      return VLReply::untilClose(body + "path=/blocked*\n");
    }
    if (host == "huge.test" && declaration) {
      // A declaration past the size bound: what lies beyond it is not read.
      std::string body = "deny\npath=/early*\n";
      while (body.size() < 1536 * 1024) body += "# filler filler filler filler filler filler filler\n";
      // /early* is on the second line, while /late* follows more than 1572864 bytes of filler. The
      // test expects /early refused and /late served.
      return VLReply::untilClose(body + "path=/late*\n");
    }
    // Unused while declaresNothing is empty. The prefix includes ':' because the hosts asked for
    // carry a port, e.g. "alias:41000".
    if (!declaresNothing.empty() && host.rfind(declaresNothing + ":", 0) == 0 && declaration) {
      return VLReply::bytes("HTTP/1.0 404 Not Found\r\n\r\nnothing here\n", VLReply::After::Close);
    }
    // Every path of sitec.test gets this 404, its declaration included; the declaration test
    // expects later requests to it to receive these bytes unchanged.
    if (host == "sitec.test") {
      return VLReply::bytes("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>gone</html>\n",
                            VLReply::After::Close);
    }
    // The catch-all echo; for HEAD it sends headers only.
    return VLReply::bytes(plainReply(host + " " + path, r.method() == "HEAD"));
  }

  void registerEvent(const std::string& path, const std::string& eventName, const std::string& target) {
    std::lock_guard<std::mutex> lock(eventsMutex);
    events[path + "|" + eventName] = target;
  }

  // The answers to `requests` on one connection, each read to its end.
  std::string ask(const std::string& requests) {
    return exchangeAnswers(proxy.port(), requests, kAnswerMs);
  }

  // Absolute-form proxy request with only a Host line, so it carries no Referer and does not count
  // as the page's own request.
  static std::string get(const std::string& url, const std::string& host, const std::string& method = "GET") {
    return method + " " + url + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  }
  // A request of the page itself (its Referer names the page host).
  static std::string pageGet(const std::string& url, const std::string& host) {
    return "GET " + url + " HTTP/1.1\r\nHost: " + host + "\r\nReferer: http://" + host + "/index.html\r\n\r\n";
  }

  // Requests the web stand-in received for paths holding `text`.
  int webRequestsFor(const std::string& text) {
    // Counts matches anywhere in the received head, headers included. For example, "/varlume.txt"
    // counts declaration fetches and "smuggled" counts any request that carries that word.
    int count = 0;
    for (const VLReceived& r : web->received()) count += r.head.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  bool noPartFilesLeft() {
    // Polls for up to 5000 ms until varlume reports no part files.
    return sandbox::waitUntil([this] { return proxy.partFiles().empty(); }, 5000);
  }

  sandbox::VLSandbox box;
  int servicesBase = 0;
  std::unique_ptr<VLOriginServer> file;
  std::unique_ptr<VLOriginServer> event;
  std::unique_ptr<VLOriginServer> web;
  proxytest::VLProxyProcess proxy;
  std::mutex eventsMutex;
  std::map<std::string, std::string> events;
  int eventDelayMs = 0;
  // A host of this machine, by name: its servers declare nothing.
  std::string declaresNothing;
};

// A loopback port free at the moment it is picked and never bound here, so connecting to it is
// refused.
int closedPort() { return sandbox::freeLoopbackPorts(1)[0]; }

// A name of this machine's hosts file that leads to a loopback address and
// whose text does not tell so (neither a localhost name nor this machine's
// host name), as any public name can be made to; empty when there is none.
std::string loopbackAlias() {
  // The machine's own name is lowercased, so it compares with the lowercased names from the hosts
  // file.
  std::string own;
  platform::localHostName(own);
  for (char& c : own) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::ifstream hosts("/etc/hosts");
  std::string line;
  while (std::getline(hosts, line)) {
    // Everything after '#' is dropped before the fields are read.
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string address;
    std::string name;
    // Only lines whose address starts with "127." or equals "::1" are considered.
    if (!(fields >> address) || (address.rfind("127.", 0) != 0 && address != "::1")) continue;
    while (fields >> name) {
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const bool localhostName = name == "localhost" || (name.size() > 10 && name.compare(name.size() - 10, 10, ".localhost") == 0);
      // Names with any character outside lowercase letters, digits, '-' and '.' are skipped as
      // well.
      if (localhostName || name == own || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.") != std::string::npos) continue;
      return name;
    }
  }
  return std::string();
}

TEST_F(CrossSiteRoad, UnreachableSiteGetsThePortalInItsPlace) {
  // The site is a closed loopback port, so both the GET and the HEAD cannot be served. The third
  // request checks that the connection still serves the next request in its place.
  start(false);
  const std::string site = "127.0.0.1:" + std::to_string(closedPort());
  const std::string requests = get("http://" + site + "/a?b=1", site) + get("http://" + site + "/h", site, "HEAD") +
                               get("http://s.example/varlume/file/next", "s.example");
  const std::string expected = portalReply(site, "http:%2F%2F" + site + "%2Fa%3Fb%3D1", false) +
                               portalReply(site, "http:%2F%2F" + site + "%2Fh", true) +
                               plainReply("file /next");
  EXPECT_EQ(ask(requests), expected);
  // Both unserved requests raise an event query; the one checked is the GET's NOWEB query, whose
  // Path keeps "?b=1".
  ASSERT_GE(event->received().size(), 2u);
  EXPECT_EQ(event->received()[0].head,
            servicetest::keyedHead(box, "GET /getEvent?Path=/a?b=1&Event=NOWEB HTTP/1.1\r\nHost: " + site +
                                            "\r\n\r\n"));
  // The follow-ups travel on connections of their own: any arrival order.
  int heads = 0;
  // Only /getPortal requests are counted; exactly one of them is HEAD, matching the one HEAD
  // request, and each is sent to kPrivileged.
  for (const VLReceived& r : file->received()) {
    if (r.path().rfind("/getPortal?", 0) != 0) continue;
    heads += r.method() == "HEAD" ? 1 : 0;
    EXPECT_EQ(headerValue(r.head, "Host"), kPrivileged);
  }
  EXPECT_EQ(heads, 1);
  EXPECT_TRUE(noPartFilesLeft());
}

TEST_F(CrossSiteRoad, RegisteredEventsAnswerEachByItsOwnEvent) {
  // NOWEB is registered for the unreachable site and NOCROSSSCRIPT for site.example's page
  // reaching other.example through /varlume/web/. Each request is answered by the file at its own
  // event's target.
  start(false);
  const std::string site = "127.0.0.1:" + std::to_string(closedPort());
  registerEvent("/data.xml", "NOWEB", "/varlume/file/noweb.html?a=1");
  registerEvent("/data.xml", "NOCROSSSCRIPT", "/varlume/file/refused.html?a=1");
  const std::string requests = get("http://" + site + "/data.xml", site) +
                               get("http://site.example/varlume/web/other.example/data.xml", "site.example") +
                               get("http://site.example/varlume/web/other.example/data.xml", "site.example", "HEAD");
  // The follow-up asks the file service for the target minus /varlume/file, keeping the request's
  // method and Host and adding "Referrer: event"; HEAD stays HEAD.
  const std::string expected = plainReply("file /noweb.html?a=1") + plainReply("file /refused.html?a=1") +
                               plainReply("file /refused.html?a=1", true);
  EXPECT_EQ(ask(requests), expected);
  std::vector<std::string> asked;
  for (const VLReceived& r : file->received()) asked.push_back(r.head);
  // The follow-ups arrive on connections of their own, so both lists are compared sorted.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked,
            (std::vector<std::string>{
                servicetest::keyedHead(box, "GET /noweb.html?a=1 HTTP/1.1\r\nHost: " + site +
                                                "\r\nReferrer: event\r\n\r\n"),
                servicetest::keyedHead(box, "GET /refused.html?a=1 HTTP/1.1\r\nHost: site.example\r\n"
                                            "Referrer: event\r\n\r\n"),
                servicetest::keyedHead(box, "HEAD /refused.html?a=1 HTTP/1.1\r\nHost: site.example\r\n"
                                            "Referrer: event\r\n\r\n")}));
}

TEST_F(CrossSiteRoad, AFollowUpThatCannotBeServedRaisesNoQuery) {
  start(false);
  const std::string closed = "127.0.0.1:" + std::to_string(closedPort());
  // The first follow-up is refused by the check, the second cannot connect.
  registerEvent("/x", "NOCROSSSCRIPT", "/varlume/web/q.example/again");
  // This target names the closed port through /varlume/web/, so the follow-up finds nothing to
  // connect to.
  registerEvent("/y", "NOCROSSSCRIPT", "/varlume/web/" + closed + "/y");
  const std::string requests = get("http://p.example/varlume/web/q.example/x", "p.example") +
                               get("http://" + closed + "/varlume/web/other.example/y", closed) +
                               get("http://p.example/varlume/file/after", "p.example");
  const std::string answer = ask(requests);
  const std::string none = "HTTP/1.1 500 No response from server.\r\n";
  ASSERT_EQ(answer.rfind(none, 0), 0u) << answer;
  // The second 500 is searched for only after the first, so both refused requests must have one.
  EXPECT_NE(answer.find(none, none.size()), std::string::npos) << answer;
  const std::string after = plainReply("file /after");
  ASSERT_GE(answer.size(), after.size());
  // The file answer comes last, which shows that the two 500s held their places.
  EXPECT_EQ(answer.substr(answer.size() - after.size()), after);
  EXPECT_EQ(event->received().size(), 2u);
}

TEST_F(CrossSiteRoad, ASlowEventServiceStillGivesTheEvent) {
  start(false);
  eventDelayMs = 1200;
  registerEvent("/slow", "NOCROSSSCRIPT", "/varlume/file/late");
  const std::string expected = plainReply("file /late");
  EXPECT_EQ(ask(get("http://p.example/varlume/web/q.example/slow", "p.example")), expected);
}

TEST_F(CrossSiteRoad, NoEventServiceGivesNoResponseFromServerInPlace) {
  // Nothing listens at base + 3, so the event query itself fails, and the refused cross-site
  // request is answered with the 500.
  start(false, false);
  const std::string requests = get("http://p.example/varlume/web/q.example/x", "p.example") +
                               get("http://p.example/varlume/file/after", "p.example");
  const std::string answer = ask(requests);
  EXPECT_EQ(answer.rfind("HTTP/1.1 500 No response from server.\r\n", 0), 0u) << answer;
  const std::string after = plainReply("file /after");
  ASSERT_GE(answer.size(), after.size());
  EXPECT_EQ(answer.substr(answer.size() - after.size()), after);
}

TEST_F(CrossSiteRoad, DeclarationsDecideWhatAnotherSitesPageMayReach) {
  start(true);
  const std::string page = "pagea.test";
  auto via = [&](const std::string& site, const std::string& path, const std::string& from = "pagea.test") {
    return get("http://" + from + "/varlume/web/" + site + path, from);
  };
  // Builds the redirect varlume is expected to give for a refused request. The path's '/', '?',
  // '=' and '%' are escaped, so "/%70rivate/x" becomes "%2F%2570rivate%2Fx", and the portal's Host
  // is the page host.
  auto portalFor = [&](const std::string& site, const std::string& path, const std::string& from = "pagea.test") {
    return portalReply(from, "http:%2F%2F" + from + "%2Fvarlume%2Fweb%2F" + site +
                                 [&] {
                                   std::string p;
                                   for (char c : path) p += c == '/' ? std::string("%2F") : c == '?' ? std::string("%3F") : c == '=' ? std::string("%3D") : c == '%' ? std::string("%25") : std::string(1, c);
                                   return p;
                                 }(),
                       false);
  };
  // Before any declaration: refused.
  std::string expected = portalFor("siteb.test", "/public");
  EXPECT_EQ(ask(via("siteb.test", "/public")), expected);

  const std::string script = pageGet("http://pagea.test/varlume/event/CROSSSITESCRIPT?siteb.test&sitec.test", page);
  expected = plainReply("event /CROSSSITESCRIPT?siteb.test&sitec.test");
  EXPECT_EQ(ask(script), expected);
  ASSERT_EQ(webRequestsFor("/varlume.txt"), 2);
  // The first fetch is siteb.test's, the first site listed: HTTP/1.0, asking for text/plain and
  // closing the connection.
  EXPECT_EQ(web->received()[0].head,
            "GET http://siteb.test/varlume.txt HTTP/1.0\r\nHost: siteb.test\r\nAccept: text/plain\r\n"
            "Connection: close\r\n\r\n");

  for (const char* denied : {"/private/x", "/PRIVATE/x", "/private/x?q=1", "/%70rivate/x", "/public/../private/x"}) {
    expected = portalFor("siteb.test", denied);
    EXPECT_EQ(ask(via("siteb.test", denied)), expected) << denied;
  }
  // "rivate/x" matches every denied variant except "/PRIVATE/x", and none of them reached the web.
  EXPECT_EQ(webRequestsFor("rivate/x"), 0);
  for (const char* allowed : {"/public", "/private/shared/doc"}) {
    expected = plainReply(std::string("siteb.test ") + "http://siteb.test" + allowed);
    EXPECT_EQ(ask(via("siteb.test", allowed)), expected) << allowed;
  }
  // A site that answered with an error page passes for the day; the page's
  // own site and the services pass without a record.
  const std::string gone = "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>gone</html>\n";
  // sitec.test's declaration was a 404, yet a later request to it is relayed and gets that 404
  // back unchanged.
  EXPECT_EQ(ask(via("sitec.test", "/any")), gone);
  expected = plainReply("pagea.test http://pagea.test/own");
  EXPECT_EQ(ask(get("http://pagea.test/own", page)), expected);
  // Another page host has no record of its own.
  expected = portalFor("siteb.test", "/public", "pagez.test");
  // Records are kept per page host, so pagez.test is refused even though pagea.test may reach
  // siteb.test.
  EXPECT_EQ(ask(via("siteb.test", "/public", "pagez.test")), expected);

  // Within the day a second script fetches nothing.
  expected = plainReply("event /CROSSSITESCRIPT?siteb.test&sitec.test");
  EXPECT_EQ(ask(script), expected);
  // The count is still 2, so the second script request fetched nothing.
  EXPECT_EQ(webRequestsFor("/varlume.txt"), 2);
  EXPECT_TRUE(noPartFilesLeft());
}

TEST_F(CrossSiteRoad, OnlyThePagesOwnRequestFetchesDeclarations) {
  // Three request shapes reach the file service: no Referer, another site's Referer, and "Origin:
  // null", each with CROSSSITESCRIPT placed differently in the path.
  start(true);
  // Through any service, with no Referer or another site's: forwarded to
  // the service as it is, no declaration fetched, the site still refused.
  for (const std::string& request : std::vector<std::string>{
           get("http://pagea.test/varlume/file/CROSSSITESCRIPT?siteb.test", "pagea.test"),
        "GET http://pagea.test/varlume/file/x/CROSSSITESCRIPT?siteb.test HTTP/1.1\r\nHost: pagea.test\r\n"
        "Referer: http://evil.test/\r\n\r\n",
        "GET http://pagea.test/varlume/file/GET?Path=/CROSSSITESCRIPT?siteb.test HTTP/1.1\r\nHost: pagea.test\r\n"
        "Origin: null\r\n\r\n"}) {
    // Each is forwarded to the file service, whose echo starts with 200 OK.
    EXPECT_EQ(ask(request).rfind("HTTP/1.1 200 OK", 0), 0u) << request;
  }
  EXPECT_EQ(webRequestsFor("/varlume.txt"), 0);
  const std::string refused = ask(get("http://pagea.test/varlume/web/siteb.test/public", "pagea.test"));
  // Without a fetched declaration, siteb.test's echo must not appear.
  EXPECT_EQ(refused.find("siteb.test http://siteb.test/public"), std::string::npos) << refused;
  // The page's own request through the file service fetches it.
  ask(pageGet("http://pagea.test/varlume/file/CROSSSITESCRIPT?siteb.test", "pagea.test"));
  EXPECT_EQ(webRequestsFor("/varlume.txt"), 1);
  const std::string expected = plainReply("siteb.test http://siteb.test/public");
  EXPECT_EQ(ask(get("http://pagea.test/varlume/web/siteb.test/public", "pagea.test")), expected);
}

TEST_F(CrossSiteRoad, ManySitesAreFetchedUpToTheBound) {
  start(true);
  // For example, script(1, 3) asks for "CROSSSITESCRIPT?many1.test&many2.test&many3.test" as
  // pagea.test's own request.
  auto script = [](int from, int count) {
    std::string line = "http://pagea.test/varlume/event/CROSSSITESCRIPT?";
    for (int i = from; i < from + count; ++i) line += "many" + std::to_string(i) + ".test" + (i + 1 < from + count ? "&" : "");
    return pageGet(line, "pagea.test");
  };
  std::string answer = ask(script(1, 15));
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_EQ(webRequestsFor("/varlume.txt"), 15);
  // The first, a middle and the last of the 15 sites are probed: /open passes and /blocked is
  // refused.
  for (int i : {1, 11, 15}) {
    const std::string site = "many" + std::to_string(i) + ".test";
    const std::string open = plainReply(site + " http://" + site + "/open");
    EXPECT_EQ(ask(get("http://pagea.test/varlume/web/" + site + "/open", "pagea.test")), open);
    answer = ask(get("http://pagea.test/varlume/web/" + site + "/blocked", "pagea.test"));
    EXPECT_EQ(answer.rfind("HTTP/1.1 302", 0), 0u) << site;
  }
  answer = ask(script(100, 25));
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u);
  // Of the 25 sites 100 through 124, only 100 through 119 are fetched: 15 + 20 = 35 fetches in
  // all.
  EXPECT_EQ(webRequestsFor("/varlume.txt"), 35);
  EXPECT_EQ(webRequestsFor("many120.test/varlume.txt"), 0);
  EXPECT_EQ(webRequestsFor("many119.test/varlume.txt"), 1);
  EXPECT_TRUE(noPartFilesLeft());
}

// Each of the twenty declarations is just under 1 MiB, with its only pattern on the last line.
TEST_F(CrossSiteRoad, TwentyLargeDeclarationsAreAllRead) {
  start(true);
  std::string line = "http://pagea.test/varlume/event/CROSSSITESCRIPT?";
  for (int i = 1; i <= 20; ++i) line += "large" + std::to_string(i) + ".test" + (i < 20 ? "&" : "");
  // Loose enough for the fetch's own bounds: what counts is what was read.
  std::string answer = exchangeAnswers(proxy.port(), pageGet(line, "pagea.test"), 90000);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u);
  int read = 0;
  for (int i = 1; i <= 20; ++i) {
    const std::string site = "large" + std::to_string(i) + ".test";
    const std::string open = plainReply(site + " http://" + site + "/open");
    // Each answer is read only as far as it decides.
    const bool opens = ask(get("http://pagea.test/varlume/web/" + site + "/open", "pagea.test")) == open;
    const std::string refused = "HTTP/1.1 302";
    answer = ask(get("http://pagea.test/varlume/web/" + site + "/blocked", "pagea.test"));
    read += opens && answer.rfind(refused, 0) == 0 ? 1 : 0;
  }
  // All twenty sites must count as read.
  EXPECT_EQ(read, 20);
  EXPECT_TRUE(noPartFilesLeft());
}

TEST_F(CrossSiteRoad, ADeclarationIsReadUpToItsSizeBound) {
  // The /early* pattern comes before the size bound and /late* after it, so only /early is
  // refused.
  start(true);
  std::string answer = ask(pageGet("http://pagea.test/varlume/event/CROSSSITESCRIPT?huge.test", "pagea.test"));
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u);
  answer = ask(get("http://pagea.test/varlume/web/huge.test/early", "pagea.test"));
  EXPECT_EQ(answer.rfind("HTTP/1.1 302", 0), 0u) << answer;
  const std::string late = plainReply("huge.test http://huge.test/late");
  EXPECT_EQ(ask(get("http://pagea.test/varlume/web/huge.test/late", "pagea.test")), late);
  EXPECT_TRUE(noPartFilesLeft());
}

TEST_F(CrossSiteRoad, BodiesOfRequestsThatAreNotRelayedNeverBecomeRequests) {
  start(true);
  // The POST's body is itself a complete GET request, and Content-Length covers it exactly.
  const std::string smuggled = get("http://evil.test/smuggled", "evil.test");
  const std::string post = "POST http://pagea.test/varlume/web/siteb.test/form HTTP/1.1\r\nHost: pagea.test\r\n"
                           "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled;
  const std::string next = plainReply("pagea.test http://pagea.test/next");
  // No declaration was fetched, so the POST to siteb.test is refused with a 302. The next request
  // must be answered as pagea.test's own, in its place, and the body never reaches the web.
  const std::string answer = ask(post + get("http://pagea.test/next", "pagea.test"));
  EXPECT_EQ(answer.rfind("HTTP/1.1 302", 0), 0u) << answer;
  ASSERT_GE(answer.size(), next.size());
  EXPECT_EQ(answer.substr(answer.size() - next.size()), next);
  EXPECT_EQ(webRequestsFor("smuggled"), 0);
}

TEST_F(CrossSiteRoad, UnreachablePostBodyNeverBecomesARequest) {
  // The same as the previous test, but for a site that cannot be reached: the POST gets the portal
  // redirect, and its body's request to the file service never arrives.
  start(false);
  const std::string site = "127.0.0.1:" + std::to_string(closedPort());
  const std::string smuggled = get("http://s.example/varlume/file/smuggled", "s.example");
  const std::string post = "POST http://" + site + "/form HTTP/1.1\r\nHost: " + site +
                           "\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled;
  const std::string next = plainReply("file /next");
  const std::string answer = ask(post + get("http://s.example/varlume/file/next", "s.example"));
  EXPECT_EQ(answer.rfind("HTTP/1.1 302", 0), 0u) << answer;
  ASSERT_GE(answer.size(), next.size());
  EXPECT_EQ(answer.substr(answer.size() - next.size()), next);
  for (const VLReceived& r : file->received()) EXPECT_EQ(r.path().find("smuggled"), std::string::npos);
}

TEST_F(CrossSiteRoad, AHostileStoredEventNeverAddsHeaderLines) {
  start(false);
  // The target carries CR LF, a second Host line naming kPrivileged and an empty line. The test
  // expects a 302 answer and no file service request whose path holds SETPROXY.
  registerEvent("/x", "NOCROSSSCRIPT",
                std::string("/varlume/file/SETPROXY?Host=evil&Port=1 HTTP/1.1\r\nHost: ") + kPrivileged + "\r\n\r\n");
  const std::string answer = ask(get("http://p.example/varlume/web/q.example/x", "p.example"));
  EXPECT_EQ(answer.rfind("HTTP/1.1 302", 0), 0u) << answer;
  for (const VLReceived& r : file->received()) {
    EXPECT_EQ(r.path().find("SETPROXY"), std::string::npos) << r.head;
  }
}

TEST_F(CrossSiteRoad, APageThatListsThisMachineCannotReachItsServers) {
  start(false);
  // A loopback server that answers its declaration with a 404 and echoes every other path.
  VLOriginServer local([](const VLReceived& r) {
    if (r.path() == "/varlume.txt") {
      return VLReply::bytes("HTTP/1.0 404 Not Found\r\n\r\nnothing here\n", VLReply::After::Close);
    }
    return VLReply::bytes(plainReply("local " + r.path()));
  });
  ASSERT_TRUE(local.listening());
  const std::string target = "127.0.0.1:" + std::to_string(local.port());
  // The page lists both the loopback address alone and the server's address with its port.
  std::string answer = ask(pageGet("http://pagea.test/varlume/event/CROSSSITESCRIPT?127.0.0.1&" + target, "pagea.test"));
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u);
  answer = ask(get("http://pagea.test/varlume/web/" + target + "/secret", "pagea.test"));
  // Unlike sitec.test, whose 404 let later requests through, this loopback server stays refused,
  // and it never sees /secret.
  EXPECT_EQ(answer.rfind("HTTP/1.1 302", 0), 0u) << answer;
  for (const VLReceived& r : local.received()) EXPECT_EQ(r.path().find("secret"), std::string::npos);
}

// Through the upstream proxy, which connects where the name leads, a name
// that leads to this machine is this machine: a server of it that declared
// nothing stays closed to other sites' pages, and the proxy's own ports are
// never a target, not even of the page's own site.
TEST_F(CrossSiteRoad, ThroughTheUpstreamProxyANameThatLeadsHereIsThisMachine) {
  // A name that leads to loopback but does not look like it, or the test is skipped.
  const std::string alias = loopbackAlias();
  if (alias.empty()) GTEST_SKIP() << "no name of the hosts file leads to loopback but by its text";
  // Set before start so answerWeb already answers this name's declarations with a 404.
  declaresNothing = alias;
  start(true);
  const std::string local = alias + ":" + std::to_string(closedPort());
  const std::string files = alias + ":" + std::to_string(servicesBase);
  const std::string listener = alias + ":" + std::to_string(proxy.port());
  std::string answer = ask(pageGet("http://pagea.test/varlume/event/CROSSSITESCRIPT?" + local + "&" + files + "&" +
                                       listener,
                                   "pagea.test"));
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
  // The server that declares nothing was asked; the own ports never are.
  EXPECT_EQ(webRequestsFor(local + "/varlume.txt"), 1);
  EXPECT_EQ(webRequestsFor(files), 0);
  EXPECT_EQ(webRequestsFor(listener), 0);
  // All three are refused for pagea.test's page.
  for (const std::string& site : {local, files, listener}) {
    answer = ask(get("http://pagea.test/varlume/web/" + site + "/secret", "pagea.test"));
    EXPECT_EQ(answer.rfind("HTTP/1.1 302", 0), 0u) << site << answer;
  }
  for (const std::string& own : {files, listener}) {
    // The page's own request, with Referer equal to its Host, is still refused for varlume's own
    // ports, and none of these reach the web.
    answer = ask(pageGet("http://" + own + "/own", own));
    EXPECT_EQ(answer.rfind("HTTP/1.1 302", 0), 0u) << own << answer;
  }
  EXPECT_EQ(webRequestsFor("secret"), 0);
  EXPECT_EQ(webRequestsFor("/own"), 0);
  // A server of this machine is still the page's own site by that name.
  const std::string expected = plainReply(local + " http://" + local + "/mine");
  EXPECT_EQ(ask(pageGet("http://" + local + "/mine", local)), expected);
}

TEST_F(CrossSiteRoad, CommandsThatChangeDataRunOnlyForTheirOwnPage) {
  start(false);
  // The referer text brings its own CR LF, and the final "\r\n" ends the head; an empty referer
  // gives a request with no extra line.
  auto withReferer = [](const std::string& url, const std::string& host, const std::string& referer) {
    return "GET " + url + " HTTP/1.1\r\nHost: " + host + "\r\n" + referer + "\r\n";
  };
  const std::string privileged = kPrivileged;
  const std::string setProxy = "http://" + privileged + "/varlume/file/SETPROXY?Host=evil&Port=1";
  struct Case {
    std::string request;
    bool reaches;
  };
  // SETPROXY at the privileged host reaches the file service only with the privileged page's
  // Referer together with X-Varlume-Command. The portal page is reachable from another site's
  // page. REMOVEDIRECTORY at siteb.test runs only for siteb.test's own page.
  const std::vector<Case> cases = {
      {withReferer(setProxy, privileged, "Referer: http://pagea.test/\r\n"), false},
      {withReferer(setProxy, privileged, ""), false},
      {withReferer(setProxy, privileged, "Origin: null\r\n"), false},
      // The privileged page's own navigation (a click on its link) is no
      // command of its script.
      {withReferer(setProxy, privileged, "Referer: http://" + privileged + "/portal.html\r\n"), false},
      {withReferer(setProxy, privileged, "Referer: http://" + privileged + "/portal.html\r\nX-Varlume-Command: 1\r\n"),
       true},
      {withReferer("http://" + privileged + "/varlume/file/varlumeportal.html", privileged,
                   "Referer: http://pagea.test/x\r\n"),
       true},
      {withReferer("http://siteb.test/varlume/file/REMOVEDIRECTORY?Name=docs", "siteb.test",
                   "Referer: http://pagea.test/\r\n"),
       false},
      {withReferer("http://siteb.test/varlume/file/REMOVEDIRECTORY?Name=docs", "siteb.test",
                   "Referer: http://siteb.test/page.html\r\n"),
       true},
  };
  for (const Case& c : cases) {
    // The count before each case lets every case be judged by its own increment: one more request
    // when it reaches the file service, none when it is refused.
    const std::size_t before = file->received().size();
    const std::string answer = ask(c.request);
    if (c.reaches) {
      EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << c.request;
      EXPECT_EQ(file->received().size(), before + 1) << c.request;
    } else {
      // A refused command gets this 500 line from varlume itself.
      EXPECT_EQ(answer.rfind("HTTP/1.1 500 Request refused.", 0), 0u) << c.request << answer;
      EXPECT_EQ(file->received().size(), before) << c.request;
    }
  }
}

}  // namespace
