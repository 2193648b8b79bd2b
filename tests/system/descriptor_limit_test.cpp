// The programs under a desktop session's open-file limit: each raises its
// soft limit to the hard one at start; the proxy out of descriptors refuses
// what it cannot serve with its own answer or a close, never sends an answer
// with wrong bytes, does not spin, and answers exactly again once
// descriptors are free.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"
#include "support/case_name.h"
#include "support/descriptor_limits.h"
#include "support/origin_server.h"
#include "support/proxy_process.h"
#include "support/sandbox.h"
#include "support/service_process.h"

namespace {

using origin::VLOriginServer;
using origin::VLReceived;
using origin::VLReply;

constexpr int kAnswerMs = 20000;

// A body of every byte value, long enough to take several part files.
std::string bigBody() {
  std::string body(300000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return body;
}

const std::string kBigBody = bigBody();

VLReply limitScript(const VLReceived& request) {
  if (request.path() == "/stall") return VLReply::bytes("", VLReply::After::Stall);
  return VLReply::withLength(kBigBody);
}

const std::string kBigAnswer = [] {
  VLReceived request;
  request.head = "GET /big HTTP/1.1\r\n\r\n";
  return limitScript(request).steps.front().bytes;
}();

// --- Each program raises its soft limit -----------------------------------

struct VLProgramCase {
  const char* name;
  const char* program;  // empty: the proxy
};

class ProgramStart : public ::testing::TestWithParam<VLProgramCase> {};

TEST_P(ProgramStart, RaisesItsSoftDescriptorLimitToTheHardLimit) {
  const VLProgramCase& c = GetParam();
  sandbox::VLSandbox box;
  const int base = proxytest::freeServicesBase({0, 3});
  ASSERT_GT(base, 0);
  proxytest::VLProxyProcess proxy;
  servicetest::VLServiceProcess service;
  pid_t pid = -1;
  long inherited = -1;
  {
    // Started with a soft limit below the hard one, as from a desktop session.
    const long hard = limits::descriptorLimit(::getpid()).hard;
    ASSERT_GT(hard, 64);
    limits::VLLoweredSoftLimit lowered(hard / 2 < 1024 ? hard / 2 : 1024);
    inherited = lowered.soft();
    if (std::string(c.program).empty()) {
      ASSERT_TRUE(proxy.start(box, base));
      pid = proxy.pid();
    } else {
      ASSERT_TRUE(service.start(box, c.program, base, 0));
      pid = service.pid();
    }
  }
  ASSERT_LT(inherited, limits::descriptorLimit(::getpid()).hard);
  limits::VLDescriptorLimit limit;
  // The raise comes first at start; waiting bounds only a slow machine.
  EXPECT_TRUE(sandbox::waitUntil(
      [&] {
        limit = limits::descriptorLimit(pid);
        return limit.soft > inherited;
      },
      10000));
  EXPECT_EQ(limit.soft, limit.hard);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramStart,
                         ::testing::Values(VLProgramCase{"Proxy", ""},
                                           VLProgramCase{"FileService", "varlumefile"},
                                           VLProgramCase{"EventService", "varlumeevent"}),
                         [](const ::testing::TestParamInfo<VLProgramCase>& info) {
                           return caseName(info.index, info.param.name);
                         });

// --- The proxy out of descriptors -----------------------------------------

class ProxyOutOfDescriptors : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checker probes memory through a pipe when it
    // checks an object's type, and its reports open a file: in a process
    // with no descriptor left both fail, and it reports a fault that is not
    // there. The plain build runs these tests.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    ASSERT_TRUE(web.listening());
    const int base = proxytest::freeServicesBase({0, 3});
    ASSERT_GT(base, 0);
    ASSERT_TRUE(proxy.start(box, base));
  }

  std::string webRequest(const std::string& path) {
    const std::string authority = "127.0.0.1:" + std::to_string(web.port());
    return "GET http://" + authority + path + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  }

  sandbox::VLSandbox box;
  VLOriginServer web{limitScript};
  proxytest::VLProxyProcess proxy;
};

// What a browser may see while the proxy has no descriptor to spare: the
// exact answer, a cut of it (the connection ends early), the proxy's own
// answer, or nothing at all; never other bytes.
::testing::AssertionResult isExactCutOrRefused(const std::string& got) {
  if (got.empty() || kBigAnswer.compare(0, got.size(), got) == 0) return ::testing::AssertionSuccess();
  if (got.rfind("HTTP/1.1 5", 0) == 0 && got.find("\r\n\r\n") != std::string::npos &&
      got.find("Content-Length: 300000") == std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << got.size() << " bytes that are neither the answer, a cut of it"
                                       << " nor the proxy's own; they begin \"" << got.substr(0, 120) << "\"";
}

// One browser of a burst: what it received, and whether its connection
// ended (the whole answer, or the proxy's close or reset) within the bound.
struct VLBurstBrowser {
  std::string got;
  bool connected = false;
  bool ended = false;
};

// Whole when the head and its Content-Length body are in.
bool isWholeAnswer(const std::string& got) {
  const std::size_t end = got.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  const std::size_t at = got.find("Content-Length: ");
  if (at == std::string::npos || at > end) return false;
  return got.size() >= end + 4 + std::stoul(got.substr(at + 16));
}

// `count` browsers at once, each asking `request` and reading until the
// answer is whole, the program ends the connection, or `boundMs` passed.
std::vector<VLBurstBrowser> burstOf(int port, int count, const std::string& request, int boundMs) {
  std::vector<VLBurstBrowser> browsers(static_cast<std::size_t>(count));
  std::vector<std::thread> threads;
  for (VLBurstBrowser& browser : browsers) {
    threads.emplace_back([&, port] {
      const int socket = proxytest::connectLoopback(port);
      if (socket < 0) return;
      browser.connected = true;
      if (!proxytest::sendText(socket, request)) {
        browser.ended = true;
        proxytest::closeConnection(socket);
        return;
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
      while (!isWholeAnswer(browser.got) && std::chrono::steady_clock::now() < deadline) {
        platform::PollEntry wait{socket, platform::kPollReadable, 0};
        if (platform::pollSockets(&wait, 1, 100) <= 0) continue;
        char chunk[65536];
        const int n = platform::receiveBytes(socket, chunk, sizeof chunk);
        if (n <= 0) break;
        browser.got.append(chunk, static_cast<std::size_t>(n));
      }
      browser.ended = isWholeAnswer(browser.got) || std::chrono::steady_clock::now() < deadline;
      proxytest::closeConnection(socket);
    });
  }
  for (std::thread& thread : threads) thread.join();
  return browsers;
}

// Each connection ends within the bound (the whole answer, or a close).
void expectNoneLeftWaiting(const std::vector<VLBurstBrowser>& browsers) {
  for (std::size_t b = 0; b < browsers.size(); ++b) {
    EXPECT_TRUE(!browsers[b].connected || browsers[b].ended) << "browser " << b << " left waiting";
  }
}

// The browser's connection ends within the bound, with bytes a browser can trust.
void expectServedOrRefused(const std::vector<VLBurstBrowser>& browsers) {
  expectNoneLeftWaiting(browsers);
  for (std::size_t b = 0; b < browsers.size(); ++b) {
    EXPECT_TRUE(isExactCutOrRefused(browsers[b].got)) << "browser " << b;
  }
}

// Once descriptors are free again (the entries keep their notice
// listeners: room for a request is enough), a normal request gets its
// exact answer.
void expectExactAnswerOnceFree(proxytest::VLProxyProcess& proxy, long limit, const std::string& request) {
  const pid_t pid = proxy.pid();
  ASSERT_TRUE(sandbox::waitUntil([&] { return limits::openDescriptors(pid) <= limit - 8; }, kAnswerMs))
      << limits::openDescriptors(pid) << " of " << limit << " descriptors open";
  const std::string answer = proxytest::exchange(proxy.port(), request, kBigAnswer.size(), kAnswerMs);
  EXPECT_EQ(answer.size(), kBigAnswer.size());
  EXPECT_TRUE(answer == kBigAnswer);
  EXPECT_TRUE(proxytest::noPartFilesLeft(proxy));
}

// Browsers held by a silent server take every descriptor: those that come
// after are refused (not left waiting), the proxy does not spin,
// and it serves again when the held browsers leave.
TEST_F(ProxyOutOfDescriptors, BrowsersPastTheLimitAreRefusedAndTheNextIsAnsweredExactly) {
  const pid_t pid = proxy.pid();
  const long limit = limits::openDescriptors(pid) + 40;
  ASSERT_GT(limit, 40);
  ASSERT_TRUE(limits::setDescriptorLimit(pid, limit, limit));
  std::vector<int> holders;
  for (int i = 0; i < 30; ++i) {
    const int socket = proxytest::connectLoopback(proxy.port());
    if (socket < 0) break;
    holders.push_back(socket);
    proxytest::sendText(socket, webRequest("/stall"));
  }
  ASSERT_TRUE(sandbox::waitUntil([&] { return limits::openDescriptors(pid) >= limit - 2; }, kAnswerMs))
      << limits::openDescriptors(pid) << " of " << limit << " descriptors open";

  const long before = limits::processorMilliseconds(pid);
  const auto started = std::chrono::steady_clock::now();
  // A browser taken in at the edge of the limit may wait for the proxy's own
  // answer (45 s); one left waiting past the bound was never let in.
  const std::vector<VLBurstBrowser> browsers = burstOf(proxy.port(), 30, webRequest("/big"), 90000);
  const long wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started).count();
  // Out of descriptors, the proxy waits instead of spinning.
  EXPECT_LT(limits::processorMilliseconds(pid) - before, wallMs / 2 + 200)
      << "ms of processor time in " << wallMs << " ms while out of descriptors";
  expectServedOrRefused(browsers);

  for (int socket : holders) proxytest::closeConnection(socket);
  expectExactAnswerOnceFree(proxy, limit, webRequest("/big"));
}

// The fixture with the proxy's waits shortened (kShortWaitPercent of them).
class ProxyOutOfDescriptorsShortWaits : public ProxyOutOfDescriptors {
 protected:
  ProxyOutOfDescriptorsShortWaits() { proxy.shortenWaits(); }
};

// A burst of browsers past a low limit, each asking for a large answer:
// each is served, cut or refused, none gets wrong bytes, and a request after
// the burst gets its exact answer.
TEST_F(ProxyOutOfDescriptorsShortWaits, ABurstPastTheLimitLeavesTheNextRequestItsExactAnswer) {
  const pid_t pid = proxy.pid();
  const long limit = limits::openDescriptors(pid) + 40;
  ASSERT_GT(limit, 40);
  ASSERT_TRUE(limits::setDescriptorLimit(pid, limit, limit));
  // A request whose relay could not announce its answer gets the proxy's
  // own answer after the responder's wait (9 s here): the bound has room for it.
  expectServedOrRefused(burstOf(proxy.port(), 60, webRequest("/big"), 90000));
  expectExactAnswerOnceFree(proxy, limit, webRequest("/big"));
}

// --- Started with very few descriptors -------------------------------------

// What arrives up to the end of a head, until the peer closes or `boundMs`
// passed (a liveness bound: a refusal comes at once).
std::string headOf(int socket, int boundMs) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (got.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    platform::PollEntry wait{socket, platform::kPollReadable, 0};
    if (platform::pollSockets(&wait, 1, 100) <= 0) continue;
    char byte = 0;
    if (platform::receiveBytes(socket, &byte, 1) <= 0) break;
    got += byte;
  }
  return got;
}

// How many descriptors the proxy has beyond those it holds when idle.
struct VLSpareCase {
  const char* name;
  int spare;
};

class ProxyWithFewDescriptors : public ProxyOutOfDescriptors,
                                public ::testing::WithParamInterface<VLSpareCase> {};

// A working site asked through a proxy with few descriptors: each browser
// gets the site's answer or, at once, the proxy's own page that says why,
// never silence, a reset or the page of a site that cannot be reached; and
// once the proxy has descriptors again, the site's answer.
TEST_P(ProxyWithFewDescriptors, EachRequestGetsTheSiteOrTheProxysOwnReason) {
  const std::string& answer = kBigAnswer;
  const std::string refusal = "HTTP/1.1 500 Too many open files.\r\n";
  const pid_t pid = proxy.pid();
  const limits::VLDescriptorLimit original = limits::descriptorLimit(pid);
  const long limit = limits::openDescriptors(pid) + GetParam().spare;
  // The soft limit only: the hard one stays, so it can be given back.
  ASSERT_TRUE(limits::setDescriptorLimit(pid, limit, original.hard));
  for (int i = 0; i < 4; ++i) {
    const int socket = proxytest::connectLoopback(proxy.port());
    ASSERT_GE(socket, 0);
    ASSERT_TRUE(proxytest::sendText(socket, webRequest("/site")));
    // The refusal has no body: the head, then the site's body when it is
    // the site's answer.
    std::string got = headOf(socket, 10000);
    if (got.rfind("HTTP/1.1 200", 0) == 0 && got.size() < answer.size()) {
      got += proxytest::receiveUpTo(socket, answer.size() - got.size(), kAnswerMs);
    }
    proxytest::closeConnection(socket);
    const bool site = got == answer;
    const bool refused = got.rfind(refusal, 0) == 0 && got.find("Content-Length: 0\r\n\r\n") != std::string::npos;
    EXPECT_TRUE(site || refused) << "request " << i << " got " << got.size() << " bytes: \"" << got.substr(0, 120)
                                 << "\"";
  }
  ASSERT_TRUE(limits::setDescriptorLimit(pid, original.soft, original.hard));
  EXPECT_EQ(proxytest::exchange(proxy.port(), webRequest("/site"), answer.size(), kAnswerMs), answer);
}

INSTANTIATE_TEST_SUITE_P(Spare, ProxyWithFewDescriptors,
                         ::testing::Values(VLSpareCase{"None", 0}, VLSpareCase{"Two", 2},
                                           VLSpareCase{"Four", 4}, VLSpareCase{"Six", 6},
                                           VLSpareCase{"Eight", 8}, VLSpareCase{"Ten", 10}),
                         [](const ::testing::TestParamInfo<VLSpareCase>& info) {
                           return caseName(info.index, info.param.name);
                         });

}  // namespace
