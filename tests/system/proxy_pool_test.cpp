// The proxy's connections under many sites, on the real varlume: one browser
// connection asking site after site never waits for an idle outgoing
// connection to give way.
#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
