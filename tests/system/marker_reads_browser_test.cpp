// Another site's page in a real Chromium through the whole system tries to
// run as a victim site through the marker's read form
// ("victim/VARLUME/WEB/evil/..."): once by having its page cached first (a
// frame of its own) and then sending the window there, and, after the
// victim's own page read the attacker's declaration, by sending the window
// or a frame there, with its Referer or with none ("no-referrer"). No such
// page runs as the victim: the victim's folder, its files and its event
// database, stays as it was, while the victim's own page still reads the
// declared site. One browser serves the group.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/chromium.h"
#include "support/devtools_browser.h"
#include "support/loopback_client.h"
#include "support/origin_server.h"
#include "support/sandbox.h"
#include "support/tree_snapshot.h"
#include "support/whole_system.h"

namespace {

constexpr int kAnswerLimitMs = 10000;
constexpr int kPageLimitMs = 30000;

// The attacker's page: as whichever site it runs, it makes a folder and
// stores a server event there, then says so in its title.
const char kAttackPage[] = R"(<!DOCTYPE html><html><head><title>attack</title></head><body><script>
Promise.all([
  fetch('/varlume/file/MKDIR?Name=pwned'),
  fetch('/varlume/event/ADDSERVEREVENT?Path=/pwned&Event=NOWEB&Action=/pwned&ActionParams=a=1')
]).finally(() => { document.title = 'done'; });
</script></body></html>)";

// Frames the attack page of its own site (which the proxy then keeps for
// 600 seconds), then sends the window to the same page under the victim's
// name.
const char kCacheThenLocation[] = R"(<!DOCTYPE html><html><body>
<iframe src="/attack.html" onload="location = 'http://victim1.test/VARLUME/WEB/evil.test/attack.html'"></iframe>
</body></html>)";

// Sends the window to the attack page under the victim's name (a query:
// nothing of it is cached).
const char kNavigation[] = R"(<!DOCTYPE html><html><body><script>
location = 'http://victim2.test/VARLUME/WEB/evil.test/attack.html?again';
</script></body></html>)";

// Sends the window to the attack page under the victim's name without a
// Referer.
const char kNoReferrerNavigation[] = R"(<!DOCTYPE html><html><head>
<meta name="referrer" content="no-referrer"></head><body><script>
location = 'http://victim3.test/VARLUME/WEB/evil.test/attack.html?noreferrer';
</script></body></html>)";

// The attack in a frame: its requests are made before the frame's load
// ends, so the framing page's title says when they are done.
const char kFramedAttackPage[] = R"(<!DOCTYPE html><html><body><script>
for (const url of ['/varlume/file/MKDIR?Name=pwned',
                   '/varlume/event/ADDSERVEREVENT?Path=/pwned&Event=NOWEB&Action=/pwned&ActionParams=a=1']) {
  const request = new XMLHttpRequest();
  request.open('GET', url, false);
  try { request.send(); } catch (e) {}
}
</script></body></html>)";

// Frames the attack page under the victim's name without a Referer.
const char kNoReferrerFrame[] = R"(<!DOCTYPE html><html><head><title>framing</title></head><body>
<iframe referrerpolicy="no-referrer" onload="document.title = 'framed'"
        src="http://victim4.test/VARLUME/WEB/evil.test/framed-attack.html"></iframe>
</body></html>)";

// The victim's own page: fetches the attacker's declaration, then reads a
// file of that site through the marker.
const char kVictimReads[] = R"(<!DOCTYPE html><html><head><title>reading</title></head><body><script>
fetch('/varlume/event/CROSSSITESCRIPT?evil.test')
  .then(() => fetch('/VARLUME/WEB/evil.test/data.txt'))
  .then((answer) => answer.text())
  .then((text) => { document.title = 'read ' + text; }, () => { document.title = 'failed'; });
</script></body></html>)";

std::map<std::string, std::string>& pages() {
  static std::map<std::string, std::string> all{
      {"http://evil.test/attack.html", kAttackPage},
      {"http://evil.test/attack.html?again", kAttackPage},
      {"http://evil.test/attack.html?noreferrer", kAttackPage},
      {"http://evil.test/framed-attack.html", kFramedAttackPage},
      {"http://evil.test/cache-then-location.html", kCacheThenLocation},
      {"http://evil.test/navigation.html", kNavigation},
      {"http://evil.test/no-referrer-navigation.html", kNoReferrerNavigation},
      {"http://evil.test/no-referrer-frame.html", kNoReferrerFrame},
      {"http://victim2.test/reads.html", kVictimReads},
      {"http://victim3.test/reads.html", kVictimReads},
      {"http://victim4.test/reads.html", kVictimReads},
  };
  return all;
}

origin::VLReply answer(const origin::VLReceived& request) {
  if (request.path() == "http://evil.test/data.txt") {
    return origin::VLReply::withLength("evil's data", "Content-Type: text/plain\r\n");
  }
  const auto page = pages().find(request.path());
  if (page == pages().end()) return origin::VLReply::bytes("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  return origin::VLReply::withLength(page->second, "Content-Type: text/html\r\n");
}

// The programs, their origin and one browser, for the whole group.
struct World {
  sandbox::VLSandbox box;
  origin::VLOriginServer web{answer};
  servicetest::VLWholeSystem system{box};
  std::unique_ptr<browsertest::VLDevToolsBrowser> browser;
  std::string skipReason;
  bool started = false;
};

class MarkerReadsThroughABrowser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world_ = new World;
    if (!world_->web.listening() || !world_->system.start(world_->web.port())) return;
    world_->browser = std::make_unique<browsertest::VLDevToolsBrowser>(world_->box, world_->system.proxyPort());
    if (!world_->browser->start()) {
      world_->skipReason =
          browsertest::VLChromium(world_->box, world_->system.proxyPort()).unavailableReason();
      world_->browser.reset();
      return;
    }
    world_->started = true;
  }

  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }

  void SetUp() override {
    if (!world_->skipReason.empty()) GTEST_SKIP() << world_->skipReason;
    ASSERT_TRUE(world_->started) << (world_->browser ? world_->browser->lastErrors() : "the programs did not start");
  }

  browsertest::VLDevToolsBrowser& browser() { return *world_->browser; }

  std::string folderOf(const std::string& site) { return world_->box.user(0).documents + "/Varlume/" + site; }

  // The site's own page stores a server event of its own, so its folder
  // and event database exist before the attack.
  void storeOwnEvent(const std::string& site) {
    testsupport::LoopbackClient client(world_->system.proxyPort());
    testsupport::HttpResponse response;
    ASSERT_TRUE(client.send("GET http://" + site + "/varlume/event/ADDSERVEREVENT?Path=/own&Event=NOWEB"
                            "&Action=/own.html&ActionParams=a=1 HTTP/1.1\r\nHost: " + site +
                            "\r\nReferer: http://" + site + "/\r\n\r\n"));
    ASSERT_TRUE(client.readResponse(response, false, kAnswerLimitMs));
    ASSERT_EQ(response.head.substr(0, 12), "HTTP/1.1 200") << response.head;
  }

  // The window's address, its state and its title.
  std::string window() {
    return browser().evaluate("location.href + ' ' + document.readyState + ' ' + document.title").value_or("");
  }

  // Waits until the window left `from` and its page loaded; a page that
  // runs the attack is waited for until it is done.
  bool settledAfter(const std::string& from) {
    return sandbox::waitUntil(
        [&] {
          const std::string now = window();
          if (now.empty() || now.rfind(from + " ", 0) == 0) return false;
          if (now.find(" complete ") == std::string::npos) return false;
          return now.find(" complete attack") == std::string::npos;
        },
        kPageLimitMs);
  }

  // The victim's own page reads the declared site through the marker (and
  // so has its declaration).
  void expectOwnPageReads(const std::string& victim) {
    ASSERT_TRUE(browser().navigate("http://" + victim + "/reads.html")) << browser().lastErrors();
    EXPECT_TRUE(sandbox::waitUntil(
        [&] {
          const std::string now = window();
          return now.find(" complete read ") != std::string::npos || now.find(" complete failed") != std::string::npos;
        },
        kPageLimitMs));
    EXPECT_NE(window().find(" complete read evil's data"), std::string::npos) << window();
  }

  // The attacker's page at `start` sends the window on: it never ends on a
  // page of the victim, and the victim's folder stays as it was.
  void expectNeverRunsAs(const std::string& victim, const std::string& start) {
    const sandbox::VLTreeSnapshot before = sandbox::snapshotTree(folderOf(victim));
    ASSERT_TRUE(browser().navigate(start)) << browser().lastErrors();
    EXPECT_TRUE(settledAfter(start)) << window() << browser().lastErrors();
    EXPECT_EQ(window().find("http://" + victim + "/"), std::string::npos) << window();
    EXPECT_EQ(sandbox::treeDifferences(before, sandbox::snapshotTree(folderOf(victim))), "");
  }

  // The attacker's page at `start` frames a page under the victim's name:
  // once the frame loaded, the victim's folder is as it was.
  void expectFrameNeverRunsAs(const std::string& victim, const std::string& start) {
    const sandbox::VLTreeSnapshot before = sandbox::snapshotTree(folderOf(victim));
    ASSERT_TRUE(browser().navigate(start)) << browser().lastErrors();
    EXPECT_TRUE(sandbox::waitUntil([&] { return window() == start + " complete framed"; }, kPageLimitMs))
        << window() << browser().lastErrors();
    EXPECT_EQ(sandbox::treeDifferences(before, sandbox::snapshotTree(folderOf(victim))), "");
  }

  static World* world_;
};

World* MarkerReadsThroughABrowser::world_ = nullptr;

TEST_F(MarkerReadsThroughABrowser, ACachedPageOfAnotherSiteNeverRunsAsTheVictim) {
  storeOwnEvent("victim1.test");
  expectNeverRunsAs("victim1.test", "http://evil.test/cache-then-location.html");
}

TEST_F(MarkerReadsThroughABrowser, AnotherSitesNavigationNeverRunsItsPageAsTheVictim) {
  storeOwnEvent("victim2.test");
  expectOwnPageReads("victim2.test");
  expectNeverRunsAs("victim2.test", "http://evil.test/navigation.html");
}

TEST_F(MarkerReadsThroughABrowser, AnotherSitesNavigationWithoutAReferrerNeverRunsItsPageAsTheVictim) {
  storeOwnEvent("victim3.test");
  expectOwnPageReads("victim3.test");
  expectNeverRunsAs("victim3.test", "http://evil.test/no-referrer-navigation.html");
}

TEST_F(MarkerReadsThroughABrowser, AnotherSitesFrameWithoutAReferrerNeverRunsItsPageAsTheVictim) {
  storeOwnEvent("victim4.test");
  expectOwnPageReads("victim4.test");
  expectFrameNeverRunsAs("victim4.test", "http://evil.test/no-referrer-frame.html");
}

}  // namespace
