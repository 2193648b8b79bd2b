// The proxy's connections under many sites and many browsers, on the real
// varlume: one browser connection asking site after site never waits for an
// idle outgoing connection to give way; browsers that stop reading keep
// their own connections and never keep another browser out; and a page
// that has the proxy read many large declarations leaves it with a bounded
// resident size; a browser's burst of connections is taken in at once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sockets.h"
#include "support/origin_server.h"
#include "support/proxy_process.h"
#include "support/sandbox.h"

namespace {

using origin::VLOriginServer;
using origin::VLReceived;
using origin::VLReply;

constexpr int kAnswerMs = 15000;

std::string getFrom(int port, const std::string& path) {
  const std::string authority = "127.0.0.1:" + std::to_string(port);
  return "GET http://" + authority + path + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
}

long millisecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Stops a process while it lives and lets it go on at its end.
class VLStoppedProcess {
 public:
  explicit VLStoppedProcess(pid_t pid) : pid_(pid) { stopped_ = ::kill(pid_, SIGSTOP) == 0; }
  ~VLStoppedProcess() {
    if (stopped_) ::kill(pid_, SIGCONT);
  }
  VLStoppedProcess(const VLStoppedProcess&) = delete;
  VLStoppedProcess& operator=(const VLStoppedProcess&) = delete;
  bool stopped() const { return stopped_; }

 private:
  pid_t pid_;
  bool stopped_ = false;
};

// A connection to 127.0.0.1:port begun without waiting; -1 on failure.
int beginConnect(int port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    ::close(socket);
    return -1;
  }
  return socket;
}

// Whether the connection begun on `socket` is established within `ms`.
bool establishedWithin(int socket, int ms) {
  pollfd wait{socket, POLLOUT, 0};
  if (::poll(&wait, 1, ms) != 1) return false;
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

class ProxyPool : public ::testing::Test {
 protected:
  void startProxy() {
    const int base = proxytest::freeServicesBase({0, 3});
    ASSERT_GT(base, 0);
    ASSERT_TRUE(proxy.start(box, base));
  }

  sandbox::VLSandbox box;
  proxytest::VLProxyProcess proxy;
};

// Each site keeps its connection (the relay of each waits for a next request
// that never comes). Past the 20 outgoing connections of a browser
// connection, a new site takes the one idle longest at once: a wait for an
// idle one to give up would cost its whole linger (2 s) once per 20 sites,
// 6 s for these 80, and the bound is well below that.
TEST_F(ProxyPool, SiteAfterSiteOnOneConnectionNeverWaitsForAnIdleConnection) {
  constexpr int kSites = 80;
  constexpr long kBoundMs = 4500;
  std::vector<std::unique_ptr<VLOriginServer>> sites;
  for (int i = 0; i < kSites; ++i) {
    sites.push_back(std::make_unique<VLOriginServer>(
        [i](const VLReceived&) { return VLReply::withLength("site " + std::to_string(i)); }));
    ASSERT_TRUE(sites.back()->listening());
  }
  startProxy();
  const int socket = proxytest::connectLoopback(proxy.port());
  ASSERT_GE(socket, 0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kSites; ++i) {
    const std::string expected = VLReply::withLength("site " + std::to_string(i)).steps[0].bytes;
    ASSERT_TRUE(proxytest::sendText(socket, getFrom(sites[i]->port(), "/")));
    ASSERT_EQ(proxytest::receiveUpTo(socket, expected.size(), kAnswerMs), expected) << "site " << i;
  }
  const long elapsed = millisecondsSince(start);
  EXPECT_LT(elapsed, kBoundMs) << kSites << " sites took " << elapsed << " ms";
  // Every site got its request on the same kept browser connection.
  for (int i = 0; i < kSites; ++i) EXPECT_EQ(sites[i]->received().size(), 1u) << "site " << i;
  proxytest::closeConnection(socket);
}

// A browser opens its connections to the proxy all at once (up to 32 for
// one proxy). The system completes them while the proxy has not taken them
// yet; one it has no room for is dropped, and the browser tries it again
// only a second later. Here the proxy is held still while 48 connections
// are made: every one is completed, and each is answered once it goes on.
TEST_F(ProxyPool, ABurstOfBrowserConnectionsIsTakenInAtOnce) {
  constexpr int kBrowsers = 48;
  VLOriginServer web([](const VLReceived& request) { return VLReply::withLength("at once " + request.path()); });
  ASSERT_TRUE(web.listening());
  startProxy();
  std::vector<int> sockets;
  int established = 0;
  {
    VLStoppedProcess held(proxy.pid());
    ASSERT_TRUE(held.stopped());
    for (int i = 0; i < kBrowsers; ++i) {
      sockets.push_back(beginConnect(proxy.port()));
      ASSERT_GE(sockets.back(), 0);
    }
    // Completed by the system alone, well before a dropped one is tried again.
    for (int socket : sockets) established += establishedWithin(socket, 500) ? 1 : 0;
  }
  EXPECT_EQ(established, kBrowsers);
  for (int i = 0; i < kBrowsers; ++i) {
    const int socket = sockets[static_cast<std::size_t>(i)];
    const int flags = ::fcntl(socket, F_GETFL);
    ASSERT_EQ(::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK), 0);
    const std::string path = "/b" + std::to_string(i);
    const std::string expected = VLReply::withLength("at once " + path).steps[0].bytes;
    const std::string request = getFrom(web.port(), path);
    ASSERT_EQ(::send(socket, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string got;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMs);
    while (got.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
      pollfd wait{socket, POLLIN, 0};
      if (::poll(&wait, 1, 100) != 1) continue;
      const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, expected) << "browser " << i;
  }
  for (int socket : sockets) ::close(socket);
}

// 64 browsers ask for a large answer and take no byte of it (each with a
// small receive buffer, so the answer waits in the proxy). The proxy holds
// them, as a browser's stalled tabs hold their connections, and other
// browsers are still answered at once, long before a stalled reader is given
// up (45 s).
TEST_F(ProxyPool, BrowsersThatStopReadingNeverKeepOthersOut) {
  constexpr int kStalled = 64;
  constexpr int kNormal = 8;
  VLOriginServer web([](const VLReceived& request) {
    if (request.path() == "/large") return VLReply::sized(2 * 1024 * 1024);
    return VLReply::withLength("normal " + request.path());
  });
  ASSERT_TRUE(web.listening());
  startProxy();
  std::vector<int> stalled;
  for (int i = 0; i < kStalled; ++i) {
    const int socket = platform::tcpSocket();
    ASSERT_GE(socket, 0);
    stalled.push_back(socket);
    platform::setBufferSizes(socket, 4096, 4096);
    ASSERT_TRUE(platform::connectSocket(socket, "127.0.0.1", proxy.port(), 5)) << "browser " << i;
    ASSERT_TRUE(proxytest::sendText(socket, getFrom(web.port(), "/large")));
  }
  // The stalled readers are all in (their requests reached the origin).
  EXPECT_TRUE(web.waitForRequests(kStalled, 30000)) << web.received().size() << " of " << kStalled;

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kNormal; ++i) {
    const std::string path = "/normal" + std::to_string(i);
    const std::string expected = VLReply::withLength("normal " + path).steps[0].bytes;
    EXPECT_EQ(proxytest::exchange(proxy.port(), getFrom(web.port(), path), expected.size(), 20000), expected)
        << "browser " << i;
  }
  const long elapsed = millisecondsSince(start);
  // A liveness bound: far below the 45 s after which a stalled reader is reset.
  EXPECT_LT(elapsed, 15000) << kNormal << " normal requests took " << elapsed << " ms";
  for (int socket : stalled) proxytest::closeConnection(socket);
}

// Forty pages each have the proxy read the 1 MiB declarations of the same
// eight sites, each page on a connection of its own: 320 records of the
// shortest patterns, read and parsed by relays that come and go. The
// records are bounded (64 MiB); what the threads freed is used again, so the
// proxy's resident size stays below 128 MB whichever thread did the work.
TEST_F(ProxyPool, ManyLargeDeclarationsLeaveTheResidentSizeBounded) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "resident size is not measurable under AddressSanitizer";
#endif
  constexpr int kSites = 8;
  constexpr int kPages = 40;
  constexpr long kBoundKb = 128 * 1024;
  std::string declaration = "deny\n";
  while (declaration.size() + 8 <= 1024 * 1024) declaration += "path=ab\n";
  std::vector<std::unique_ptr<VLOriginServer>> sites;
  std::string list;
  for (int i = 0; i < kSites; ++i) {
    sites.push_back(std::make_unique<VLOriginServer>([&declaration](const VLReceived& request) {
      if (request.path() == "/varlume.txt") return VLReply::untilClose(declaration);
      return VLReply::withLength("site");
    }));
    ASSERT_TRUE(sites.back()->listening());
    list += (i == 0 ? "" : "&") + std::string("127.0.0.1:") + std::to_string(sites.back()->port());
  }
  const int base = proxytest::freeServicesBase({0, 3});
  ASSERT_GT(base, 0);
  VLOriginServer fileService([](const VLReceived&) { return VLReply::withLength("script"); }, base);
  ASSERT_TRUE(fileService.listening());
  ASSERT_TRUE(proxy.start(box, base));
  const std::string expected = VLReply::withLength("script").steps[0].bytes;
  for (int page = 0; page < kPages; ++page) {
    const std::string host = "page" + std::to_string(page) + ".test";
    const std::string request = "GET http://" + host + "/varlume/file/CROSSSITESCRIPT?" + list +
                                " HTTP/1.1\r\nHost: " + host + "\r\nReferer: http://" + host + "/\r\n\r\n";
    ASSERT_EQ(proxytest::exchange(proxy.port(), request, expected.size(), 60000), expected) << host;
  }
  // Every site's declaration was read for every page.
  for (int i = 0; i < kSites; ++i) EXPECT_EQ(sites[i]->received().size(), static_cast<std::size_t>(kPages));
  const long resident = proxy.residentKb();
  EXPECT_GT(resident, 0);
  EXPECT_LT(resident, kBoundKb) << resident << " KB resident after " << kSites * kPages << " declarations";
}

}  // namespace
