// Browser connections kept as every answer promises ("Keep-Alive:
// timeout=100"), on the real varlume: a connection quiet for seconds still
// answers its next request on the same socket; quiet connections hold no
// entry of the pool, so more of them than it can have entries leave new
// browsers served; a kept connection the browser closes, or one quiet past
// the keep time, is closed by the proxy and its descriptor given back; with
// descriptors short, kept connections give way, oldest first, before a
// browser is refused.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"
#include "support/case_name.h"
#include "support/descriptor_limits.h"
#include "support/origin_server.h"
#include "support/proxy_process.h"
#include "support/sandbox.h"

namespace {

using origin::VLOriginServer;
using origin::VLReceived;
using origin::VLReply;

constexpr int kAnswerMs = 15000;
// Longer than the second of silence after which a served connection is
// kept without its entry (or, before, was closed).
constexpr auto kQuiet = std::chrono::milliseconds(2500);

VLReply echoPath(const VLReceived& request) {
  if (request.path() == "/until-close") return VLReply::untilClose("the body ends with the close");
  return VLReply::withLength("path:" + request.path());
}

// Sockets of the test, closed at its end.
class VLBrowserSockets {
 public:
  ~VLBrowserSockets() {
    for (int socket : sockets_) proxytest::closeConnection(socket);
  }
  int open(int port) {
    const int socket = proxytest::connectLoopback(port);
    if (socket >= 0) sockets_.push_back(socket);
    return socket;
  }
  // Closes the socket at `index` from the browser's side.
  void close(std::size_t index) {
    proxytest::closeConnection(sockets_.at(index));
    sockets_.at(index) = -1;
  }
  int operator[](std::size_t index) const { return sockets_.at(index); }
  std::size_t size() const { return sockets_.size(); }

 private:
  std::vector<int> sockets_;
};

// Whether the proxy ended the connection (its close arrives) within `ms`.
bool closedByProxyWithin(int socket, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    platform::PollEntry wait{socket, platform::kPollReadable, 0};
    if (platform::pollSockets(&wait, 1, 100) <= 0) continue;
    char byte = 0;
    if (platform::receiveBytes(socket, &byte, 1) <= 0) return true;
  }
  return false;
}

// Whether the connection is still open: nothing, or no close, waits on it.
bool stillOpen(int socket) {
  platform::PollEntry wait{socket, platform::kPollReadable, 0};
  if (platform::pollSockets(&wait, 1, 0) == 0) return true;
  char byte = 0;
  return platform::peekBytes(socket, &byte, 1) > 0;
}

const std::string kRefusal = "HTTP/1.1 500 Request refused.\r\n";

class KeptConnections : public ::testing::Test {
 protected:
  void start() {
    ASSERT_TRUE(web.listening());
    const int base = proxytest::freeServicesBase({0, 3});
    ASSERT_GT(base, 0);
    ASSERT_TRUE(proxy.start(box, base));
    authority = "127.0.0.1:" + std::to_string(web.port());
  }

  // A request the origin answers with its path, and its answer.
  std::string relayed(const std::string& path) const {
    return "GET http://" + authority + path + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  }
  static std::string relayedAnswer(const std::string& path) {
    return VLReply::withLength("path:" + path).steps[0].bytes;
  }
  // A request the proxy answers itself with its refusal, in its place.
  std::string ownPageRequest() const {
    return "OPTIONS http://" + authority + "/ HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  }

  // Sends `request` on `socket` and reads its one answer.
  static std::string ask(int socket, const std::string& request) {
    if (!proxytest::sendText(socket, request)) return "<not sent>";
    return proxytest::receiveAnswer(socket, kAnswerMs);
  }
  // `count` browsers more in `browsers`, each answered with the proxy's own
  // page; then they stay quiet long enough to be kept without an entry.
  ::testing::AssertionResult servedOwnPagesThenQuiet(VLBrowserSockets& browsers, int count) {
    for (int i = 0; i < count; ++i) {
      const int socket = browsers.open(proxy.port());
      if (socket < 0) return ::testing::AssertionFailure() << "browser " << i << " could not connect";
      const std::string own = ask(socket, ownPageRequest());
      if (own.rfind(kRefusal, 0) != 0) return ::testing::AssertionFailure() << "browser " << i << " got " << own;
    }
    std::this_thread::sleep_for(kQuiet);
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult answersRelayed(int socket, const std::string& path) {
    const std::string got = ask(socket, relayed(path));
    if (got == relayedAnswer(path)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got \"" << got.substr(0, 80) << "\" for " << path;
  }

  sandbox::VLSandbox box;
  VLOriginServer web{echoPath};
  proxytest::VLProxyProcess proxy;
  std::string authority;
};

// Requests with quiet gaps between them, on one socket: the proxy's own
// page and relayed answers each come on the connection the browser kept.
TEST_F(KeptConnections, AQuietConnectionAnswersItsNextRequestOnTheSameSocket) {
  start();
  VLBrowserSockets browser;
  const int socket = browser.open(proxy.port());
  ASSERT_GE(socket, 0);
  ASSERT_TRUE(answersRelayed(socket, "/first"));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::this_thread::sleep_for(kQuiet);
    const std::string own = ask(socket, ownPageRequest());
    EXPECT_EQ(own.rfind(kRefusal, 0), 0u) << own;
    EXPECT_NE(own.find("Connection: Keep-Alive\r\nKeep-Alive: timeout=100, max=1000\r\n"), std::string::npos);
    std::this_thread::sleep_for(kQuiet);
    EXPECT_TRUE(answersRelayed(socket, "/after-quiet-" + std::to_string(round)));
  }
}

// More quiet kept connections than the pool can have entries (its notice
// ports bound it to six here, and a browser past them is refused): a new
// browser is still served, and each kept one still answers on its own
// socket afterwards. Browsers come two at a time, each pair once the one
// before went quiet.
TEST_F(KeptConnections, QuietConnectionsHoldNoEntry) {
  constexpr int kRange = 5;
  constexpr int kKept = 8;
  constexpr int kAtOnce = 2;
  proxy.setNoticeRange(kRange);
  start();
  VLBrowserSockets kept;
  for (int i = 0; i < kKept; ++i) {
    const int socket = kept.open(proxy.port());
    ASSERT_GE(socket, 0);
    ASSERT_TRUE(answersRelayed(socket, "/kept-" + std::to_string(i)));
    if (i % kAtOnce == kAtOnce - 1) std::this_thread::sleep_for(kQuiet);
  }
  EXPECT_EQ(proxytest::exchangeAnswers(proxy.port(), relayed("/new-browser"), kAnswerMs),
            relayedAnswer("/new-browser"));
  for (int i = 0; i < kKept; ++i) {
    if (i % kAtOnce == 0) std::this_thread::sleep_for(kQuiet);
    EXPECT_TRUE(answersRelayed(kept[static_cast<std::size_t>(i)], "/again-" + std::to_string(i))) << i;
  }
}

// Kept connections hold a descriptor each until the browser closes them;
// then the proxy closes its side too and the count comes back down.
TEST_F(KeptConnections, AKeptConnectionTheBrowserClosesIsClosed) {
  constexpr int kKept = 6;
  start();
  const pid_t pid = proxy.pid();
  // A first round makes the entries (each keeps its notice listener) that
  // fewer browsers at once take again.
  {
    VLBrowserSockets warmUp;
    ASSERT_TRUE(servedOwnPagesThenQuiet(warmUp, 2 * kKept));
  }
  int before = 0;
  ASSERT_TRUE(sandbox::waitUntil(
      [&] {
        const int first = limits::openDescriptors(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        before = limits::openDescriptors(pid);
        return first == before;
      },
      kAnswerMs));
  VLBrowserSockets browsers;
  ASSERT_TRUE(servedOwnPagesThenQuiet(browsers, kKept));
  // Quiet, they are kept: the proxy still holds each of them.
  EXPECT_GE(limits::openDescriptors(pid), before + kKept);
  for (std::size_t i = 0; i < browsers.size(); ++i) EXPECT_TRUE(stillOpen(browsers[i])) << i;
  for (std::size_t i = 0; i < browsers.size(); ++i) browsers.close(i);
  EXPECT_TRUE(sandbox::waitUntil([&] { return limits::openDescriptors(pid) <= before; }, kAnswerMs))
      << limits::openDescriptors(pid) << " descriptors open, " << before << " before";
}

// The keep time shortened (5 s): a connection is kept across a quiet gap
// shorter than it, and closed by the proxy once quiet past it.
TEST_F(KeptConnections, AConnectionQuietPastTheKeepTimeIsClosed) {
  proxy.shortenWaits(5);
  start();
  const pid_t pid = proxy.pid();
  VLBrowserSockets browser;
  const int socket = browser.open(proxy.port());
  ASSERT_GE(socket, 0);
  ASSERT_TRUE(answersRelayed(socket, "/first"));
  std::this_thread::sleep_for(kQuiet);
  ASSERT_TRUE(answersRelayed(socket, "/within-the-keep-time"));
  // Kept again, without its entry's outgoing connection.
  std::this_thread::sleep_for(kQuiet);
  ASSERT_TRUE(stillOpen(socket));
  const int kept = limits::openDescriptors(pid);
  EXPECT_TRUE(closedByProxyWithin(socket, 30000));
  EXPECT_TRUE(sandbox::waitUntil([&] { return limits::openDescriptors(pid) < kept; }, kAnswerMs));
}

// A limit of open descriptors that leaves the process `spare` numbers free
// below it (a new descriptor takes the lowest free number); -1 when its
// descriptors cannot be read.
long limitLeaving(pid_t pid, int spare) {
  std::error_code error;
  std::set<long> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    open.insert(std::atol(entry.path().filename().c_str()));
  }
  if (open.empty()) return -1;
  int free = 0;
  for (long number = 0;; ++number) {
    if (open.count(number) > 0) continue;
    if (free == spare) return number;
    ++free;
  }
}

// Two descriptors left to open: a browser with a request is served, the oldest
// kept connections giving way (closed by the proxy), never refused with "Too
// many open files."; the newest kept ones still answer.
TEST_F(KeptConnections, KeptConnectionsGiveWayBeforeABrowserIsRefused) {
  constexpr int kKept = 24;
  // Browsers that send nothing, kept as well (the newest).
  constexpr int kFillers = 8;
  start();
  const pid_t pid = proxy.pid();
  VLBrowserSockets kept;
  ASSERT_TRUE(servedOwnPagesThenQuiet(kept, kKept));
  VLBrowserSockets fillers;
  for (int i = 0; i < kFillers; ++i) ASSERT_GE(fillers.open(proxy.port()), 0);
  std::this_thread::sleep_for(kQuiet);
  const limits::VLDescriptorLimit original = limits::descriptorLimit(pid);
  const long limit = limitLeaving(pid, 2);
  ASSERT_GT(limit, 0);
  ASSERT_TRUE(limits::setDescriptorLimit(pid, limit, original.hard));
  const std::string got = proxytest::exchangeAnswers(proxy.port(), relayed("/new-browser"), kAnswerMs);
  EXPECT_EQ(got, relayedAnswer("/new-browser"));
  EXPECT_TRUE(closedByProxyWithin(kept[0], kAnswerMs)) << "the oldest kept connection was not closed";
  EXPECT_TRUE(answersRelayed(fillers[kFillers - 1], "/newest-again"));
  ASSERT_TRUE(limits::setDescriptorLimit(pid, original.soft, original.hard));
}

// A stop request ends the kept connections with the proxy.
TEST_F(KeptConnections, AStopClosesTheKeptConnections) {
  start();
  VLBrowserSockets browsers;
  ASSERT_TRUE(servedOwnPagesThenQuiet(browsers, 3));
  for (std::size_t i = 0; i < browsers.size(); ++i) ASSERT_TRUE(stillOpen(browsers[i])) << i;
  ASSERT_EQ(::kill(proxy.pid(), SIGTERM), 0);
  for (std::size_t i = 0; i < browsers.size(); ++i) EXPECT_TRUE(closedByProxyWithin(browsers[i], kAnswerMs)) << i;
}

// What says a connection must close: it ends after its answer, as before.
struct CloseCase {
  const char* name;
  const char* version;
  const char* headers;
  const char* path;
};

class ConnectionsThatMustClose : public KeptConnections, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ConnectionsThatMustClose, EndAfterTheirAnswer) {
  start();
  const CloseCase& c = GetParam();
  VLBrowserSockets browser;
  const int socket = browser.open(proxy.port());
  ASSERT_GE(socket, 0);
  const std::string request = "GET http://" + authority + c.path + " " + c.version + "\r\nHost: " + authority +
                              "\r\n" + c.headers + "\r\n";
  ASSERT_TRUE(proxytest::sendText(socket, request));
  const std::string got = proxytest::receiveAnswer(socket, kAnswerMs);
  EXPECT_EQ(got.rfind("HTTP/1.", 0), 0u) << got;
  EXPECT_TRUE(closedByProxyWithin(socket, kAnswerMs));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectionsThatMustClose,
                         ::testing::Values(CloseCase{"ConnectionClose", "HTTP/1.1", "Connection: close\r\n", "/x"},
                                           CloseCase{"Http10", "HTTP/1.0", "", "/x"},
                                           CloseCase{"AnswerEndedByTheClose", "HTTP/1.1", "", "/until-close"}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                           return caseName(info.index, info.param.name);
                         });

}  // namespace
