// The real varlume on its whole road: a browser's request through the proxy
// to a scripted origin server and back, byte for byte, with each framing;
// pipelined requests answered in order; the proxy's own pages for a target
// that cannot be reached or a request that is refused; and the temporary
// folder left without part files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"
#include "support/case_name.h"
#include "support/origin_server.h"
#include "support/proxy_process.h"
#include "support/sandbox.h"

namespace {

using origin::VLOriginServer;
using origin::VLReceived;
using origin::VLReply;
using proxytest::exchange;

constexpr int kAnswerMs = 15000;

// Bytes of every value, zero included, in an order that repeats rarely.
std::string patternBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  return bytes;
}

const std::string kLengthBody = patternBytes(200000, 1);
const std::string kChunkedBody = patternBytes(150000, 2);
const std::string kUntilCloseBody = patternBytes(90000, 3);
const std::string kFiveMegabytes = patternBytes(5000000, 4);

const std::string kRanges =
    "HTTP/1.1 206 Partial Content\r\n"
    "Content-Type: multipart/byteranges; boundary=THIS_STRING\r\n\r\n"
    "--THIS_STRING\r\nContent-Type: text/plain\r\nContent-Range: bytes 0-4/20\r\n\r\n01234\r\n"
    "--THIS_STRING\r\nContent-Type: text/plain\r\nContent-Range: bytes 10-14/20\r\n\r\nabcde\r\n"
    "--THIS_STRING--";

VLReply webScript(const VLReceived& request) {
  const std::string path = request.path();
  if (request.method() == "HEAD") {
    return VLReply::bytes("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n");
  }
  if (path == "/length") return VLReply::withLength(kLengthBody);
  if (path == "/chunked") return VLReply::chunked(kChunkedBody, 7000);
  if (path == "/ranges") return VLReply::bytes(kRanges);
  if (path == "/http10") return VLReply::untilClose(kUntilCloseBody);
  if (path == "/continue") {
    VLReply reply = VLReply::bytes("HTTP/1.1 100 Continue\r\n\r\n");
    reply.steps.push_back({"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 100});
    return reply;
  }
  if (path == "/notmodified") return VLReply::bytes("HTTP/1.1 304 Not Modified\r\nETag: \"a\"\r\n\r\n");
  if (path == "/slow") {
    VLReply reply = VLReply::bytes("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
    reply.steps.push_back({"01234", 400});
    reply.steps.push_back({"56789", 400});
    return reply;
  }
  if (path == "/closed") return VLReply::bytes("", VLReply::After::Close);
  if (path == "/stall") return VLReply::bytes("", VLReply::After::Stall);
  if (path.rfind("/upload", 0) == 0) return VLReply::withLength("got " + std::to_string(request.body.size()));
  if (path == "/100mb") return VLReply::sized(100 * 1024 * 1024);
  if (path == "/5mb") return VLReply::withLength(kFiveMegabytes);
  if (path.rfind("/later/", 0) == 0) {
    // Answered after a pause: many of them are in flight at once.
    VLReply reply = VLReply::withLength("later:" + path);
    reply.steps.front().pauseMsBefore = 30;
    return reply;
  }
  if (path.rfind("/says-close", 0) == 0) {
    // Says in its head that the server ends the connection, then does.
    VLReply reply = VLReply::withLength("closing after " + path, "Connection: close\r\n");
    reply.after = VLReply::After::Close;
    return reply;
  }
  if (path == "/then-close") {
    // A complete answer, after which the server drops the connection
    // without having said it would.
    VLReply reply = VLReply::withLength("last on this connection");
    reply.after = VLReply::After::Close;
    return reply;
  }
  return VLReply::withLength("small:" + path);
}

// Byte equality that reports sizes and the first difference, not the bytes.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << "got " << actual.size() << " bytes, expected " << expected.size()
         << "; first difference at " << at << "; got begins \""
         << actual.substr(0, std::min<std::size_t>(actual.size(), 120)) << "\"";
}

// The exact bytes the origin sends for a GET of `path`.
std::string originBytes(const std::string& path) {
  VLReceived request;
  request.head = "GET " + path + " HTTP/1.1\r\n\r\n";
  std::string bytes;
  for (const VLReply::Step& step : webScript(request).steps) bytes += step.bytes;
  return bytes;
}

class ProxyRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(web.listening());
    servicesBase = proxytest::freeServicesBase({0, 3});
    ASSERT_GT(servicesBase, 0);
    ASSERT_TRUE(proxy.start(box, servicesBase));
  }

  std::string webRequest(const std::string& method, const std::string& path) {
    const std::string authority = "127.0.0.1:" + std::to_string(web.port());
    return method + " http://" + authority + path + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  }

  ::testing::AssertionResult noPartFilesLeft() { return proxytest::noPartFilesLeft(proxy); }
  // Per browser of 16 at once: how many of `requests` requests in a row on
  // its one connection got their own answer (a POST carries a small body).
  std::vector<int> answeredInARow(const std::string& prefix, int requests, const std::string& method = "GET");

  sandbox::VLSandbox box;
  VLOriginServer web{webScript};
  int servicesBase = 0;
  proxytest::VLProxyProcess proxy;
};

TEST_F(ProxyRoad, EachFramingArrivesByteForByte) {
  const char* const paths[] = {"/length", "/chunked", "/ranges", "/continue",
                               "/notmodified", "/slow", "/http10"};
  for (const char* path : paths) {
    const std::string expected = originBytes(path);
    EXPECT_TRUE(sameBytes(exchange(proxy.port(), webRequest("GET", path), expected.size(), kAnswerMs),
                          expected))
        << path;
  }
  EXPECT_TRUE(noPartFilesLeft());
}

TEST_F(ProxyRoad, HeadAndNotModifiedEndAtTheHeadAndTheConnectionGoesOn) {
  const int socket = proxytest::connectLoopback(proxy.port());
  ASSERT_GE(socket, 0);
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n";
  const std::string expected = head + originBytes("/notmodified") + originBytes("/small");
  ASSERT_TRUE(proxytest::sendText(socket, webRequest("HEAD", "/length")));
  EXPECT_EQ(proxytest::receiveUpTo(socket, head.size(), kAnswerMs), head);
  ASSERT_TRUE(proxytest::sendText(socket, webRequest("GET", "/notmodified") + webRequest("GET", "/small")));
  EXPECT_TRUE(sameBytes(proxytest::receiveUpTo(socket, expected.size() - head.size(), kAnswerMs),
                        expected.substr(head.size())));
  proxytest::closeConnection(socket);
}

TEST_F(ProxyRoad, PipelinedRequestsAreAnsweredInRequestOrder) {
  // The first answer is the slowest; the others complete before it.
  const std::vector<std::string> paths = {"/slow", "/small", "/chunked", "/a", "/length"};
  std::string requests;
  std::string expected;
  for (const std::string& path : paths) {
    requests += webRequest("GET", path);
    expected += originBytes(path);
  }
  EXPECT_TRUE(sameBytes(exchange(proxy.port(), requests, expected.size(), kAnswerMs), expected));
  EXPECT_TRUE(noPartFilesLeft());
}

TEST_F(ProxyRoad, UnreachableTargetGetsTheProxyPageInItsPlace) {
  const int closedPort = sandbox::freeLoopbackPorts(1).at(0);
  const std::string unreachable = "GET http://127.0.0.1:" + std::to_string(closedPort) +
                                  "/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string after = originBytes("/small");
  const std::string answer =
      proxytest::exchangeAnswers(proxy.port(), unreachable + webRequest("GET", "/small"), 3000);
  ASSERT_EQ(answer.rfind("HTTP/1.1 500 No response from server.\r\n", 0), 0u) << answer;
  // The page has no body, so the next answer follows its head directly.
  EXPECT_NE(answer.find("Content-Length: 0\r\n\r\n" + after), std::string::npos) << answer;
}

TEST_F(ProxyRoad, ServerClosingBeforeAnyByteGetsTheProxyPage) {
  const std::string answer = proxytest::exchangeAnswers(proxy.port(), webRequest("GET", "/closed"), 5000);
  EXPECT_EQ(answer.rfind("HTTP/1.1 500 No response from server.\r\n", 0), 0u) << answer;
}

TEST_F(ProxyRoad, UnsafePageHostsAreNeverForwarded) {
  VLOriginServer fileService([](const VLReceived&) { return VLReply::withLength("file"); },
                             servicesBase);
  ASSERT_TRUE(fileService.listening());
  const char* const heads[] = {
      "GET http://site.example%0d%0aVarlumeSubDomainHome:%20x/varlume/file/SCANDIR HTTP/1.1\r\n"
      "Host: site.example\r\n\r\n",
      "GET http://..%2f..%2f/varlume/file/SCANDIR HTTP/1.1\r\nHost: a\r\n\r\n",
      "GET /varlume/file/SCANDIR HTTP/1.1\r\nHost: \r\n\r\n",
  };
  for (const char* head : heads) {
    const std::string answer = proxytest::exchangeAnswers(proxy.port(), head, 3000);
    EXPECT_EQ(answer.rfind("HTTP/1.1 500 Request refused.\r\n", 0), 0u) << answer;
  }
  EXPECT_TRUE(fileService.received().empty());
}

TEST_F(ProxyRoad, PostOfSeveralMegabytesArrivesIntact) {
  const std::string body = patternBytes(5 * 1024 * 1024 + 123, 4);
  const std::string authority = "127.0.0.1:" + std::to_string(web.port());
  const std::string request = "POST http://" + authority + "/upload HTTP/1.1\r\nHost: " +
                              authority + "\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body;
  const std::string expected = VLReply::withLength("got " + std::to_string(body.size())).steps[0].bytes;
  EXPECT_TRUE(sameBytes(exchange(proxy.port(), request, expected.size(), 30000), expected));
  ASSERT_TRUE(web.waitForRequests(1, 1000));
  const std::vector<VLReceived> received = web.received();
  EXPECT_EQ(received.back().body.size(), body.size());
  EXPECT_TRUE(received.back().body == body);
  EXPECT_TRUE(noPartFilesLeft());
}

// Bytes that are no request of their own: the body of a method that is not
// relayed, a body on a GET, a line end after an upload. None of them is ever
// sent on as a request, and none gets an answer that would shift the answers
// behind it: the PUT and the GET with a body each get the refusal in their
// place.
TEST_F(ProxyRoad, BytesThatAreNoRequestNeverGetOrShiftAnAnswer) {
  const std::string authority = "127.0.0.1:" + std::to_string(web.port());
  const std::string smuggledPut = webRequest("GET", "/smuggled-put");
  const std::string smuggledGet = webRequest("GET", "/smuggled-get");
  const std::string requests =
      "PUT http://" + authority + "/put HTTP/1.1\r\nHost: " + authority + "\r\nContent-Length: " +
      std::to_string(smuggledPut.size()) + "\r\n\r\n" + smuggledPut +
      "GET http://" + authority + "/get-with-body HTTP/1.1\r\nHost: " + authority +
      "\r\nContent-Length: " + std::to_string(smuggledGet.size()) + "\r\n\r\n" + smuggledGet +
      "POST http://" + authority + "/upload HTTP/1.1\r\nHost: " + authority +
      "\r\nContent-Length: 3\r\n\r\nabc\r\n" + webRequest("GET", "/small");
  // The refusal; the date has a fixed width.
  const std::string refusal =
      "HTTP/1.1 500 Request refused.\r\nDate: Www, DD Mmm YYYY HH:MM:SS GMT\r\n"
      "Server: Varlume Release 1.00.00 Linux.\r\nContent-Type: text/html\r\n"
      "Connection: Keep-Alive\r\nKeep-Alive: timeout=100, max=1000\r\nContent-Length: 0\r\n\r\n";
  const std::string rest = VLReply::withLength("got 3").steps[0].bytes + originBytes("/small");
  const std::string got =
      exchange(proxy.port(), requests, 2 * refusal.size() + rest.size(), kAnswerMs);
  ASSERT_EQ(got.size(), 2 * refusal.size() + rest.size()) << got;
  EXPECT_EQ(got.rfind("HTTP/1.1 500 Request refused.\r\n", 0), 0u) << got;
  EXPECT_EQ(got.rfind("HTTP/1.1 500 Request refused.\r\n", refusal.size()), refusal.size()) << got;
  EXPECT_TRUE(sameBytes(got.substr(2 * refusal.size()), rest));
  // The two requests may go out on two connections: their arrival order is free.
  std::vector<std::string> paths;
  for (const VLReceived& request : web.received()) paths.push_back(request.path());
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/small", "/upload"}));
}

// A browser that ends its sending side after its requests still reads:
// every answer due reaches it, then the proxy closes.
TEST_F(ProxyRoad, ABrowserThatStopsSendingStillGetsItsAnswers) {
  const int socket = proxytest::connectLoopback(proxy.port());
  ASSERT_GE(socket, 0);
  ASSERT_TRUE(proxytest::sendText(socket, webRequest("GET", "/small") + webRequest("GET", "/slow")));
  ASSERT_TRUE(platform::shutdownSocket(socket, platform::ShutdownHow::Send));
  const std::string expected = originBytes("/small") + originBytes("/slow");
  EXPECT_TRUE(sameBytes(proxytest::receiveUpTo(socket, expected.size() + 1, kAnswerMs), expected));
  proxytest::closeConnection(socket);
  EXPECT_TRUE(noPartFilesLeft());
}

// A request that cannot be read on ends the connection, but only after the
// answers due for the requests before it, and its own refusal.
TEST_F(ProxyRoad, AnUnreadableRequestEndsTheConnectionAfterTheAnswersDue) {
  const std::string authority = "127.0.0.1:" + std::to_string(web.port());
  const std::string unreadable[] = {
      "POST http://" + authority + "/x HTTP/1.1\r\nHost: " + authority +
          "\r\nContent-Length: abc\r\n\r\n",
      "POST http://" + authority + "/x HTTP/1.1\r\nHost: " + authority +
          "\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
      "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\n\r\n",
  };
  for (const std::string& request : unreadable) {
    const std::string expected = originBytes("/slow");
    const std::string got =
        exchange(proxy.port(), webRequest("GET", "/slow") + request + webRequest("GET", "/small"),
                 100000, kAnswerMs);
    EXPECT_TRUE(sameBytes(got.substr(0, expected.size()), expected));
    const std::string rest = got.substr(std::min(got.size(), expected.size()));
    EXPECT_EQ(rest.rfind("HTTP/1.1 500 Request refused.\r\n", 0), 0u) << rest;
    EXPECT_EQ(rest.find("HTTP/", 1), std::string::npos) << rest;  // nothing after it
  }
}

// A server that closes during an upload: the rest of the body never goes
// out on another connection, and the browser connection is ended.
TEST_F(ProxyRoad, UploadCutByTheServerNeverContinuesOnANewConnection) {
  web.closeAfterHead("/reject");
  const std::string body = patternBytes(8 * 1024 * 1024, 6);
  const std::string authority = "127.0.0.1:" + std::to_string(web.port());
  const std::string request = "POST http://" + authority + "/reject HTTP/1.1\r\nHost: " +
                              authority + "\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body;
  const int socket = proxytest::connectLoopback(proxy.port());
  ASSERT_GE(socket, 0);
  proxytest::sendText(socket, request);  // the proxy may stop reading part-way
  EXPECT_EQ(proxytest::receiveUpTo(socket, 1, kAnswerMs), "");  // closed without an answer
  proxytest::closeConnection(socket);
  EXPECT_EQ(web.connections(), 1);
  ASSERT_EQ(web.received().size(), 1u);
  EXPECT_EQ(web.received()[0].path(), "/reject");
  // The proxy goes on serving.
  const std::string expected = originBytes("/small");
  EXPECT_EQ(exchange(proxy.port(), webRequest("GET", "/small"), expected.size(), kAnswerMs), expected);
  EXPECT_TRUE(noPartFilesLeft());
}

// More browsers at once than the pool has entries: the extra ones wait in
// the listen backlog until an entry is free, and every one is answered.
TEST_F(ProxyRoad, MoreBrowsersThanEntriesAreAllServed) {
  constexpr int kBrowsers = 26;
  std::vector<int> sockets;
  for (int i = 0; i < kBrowsers; ++i) {
    sockets.push_back(proxytest::connectLoopback(proxy.port()));
    ASSERT_GE(sockets.back(), 0);
    ASSERT_TRUE(proxytest::sendText(sockets.back(), webRequest("GET", "/slow")));
  }
  const std::string expected = originBytes("/slow");
  for (int socket : sockets) {
    EXPECT_TRUE(sameBytes(proxytest::receiveUpTo(socket, expected.size(), kAnswerMs), expected));
    proxytest::closeConnection(socket);
  }
  EXPECT_TRUE(noPartFilesLeft());
}

// Sixteen browsers, each with `requests` GETs of `prefix` + its own path
// one after another on its own connection; the answers each got in a row.
std::vector<int> ProxyRoad::answeredInARow(const std::string& prefix, int requests, const std::string& method) {
  constexpr int kBrowsers = 16;
  std::vector<int> answered(kBrowsers, 0);
  std::vector<std::thread> browsers;
  for (int b = 0; b < kBrowsers; ++b) {
    browsers.emplace_back([&, b] {
      const int socket = proxytest::connectLoopback(proxy.port());
      if (socket < 0) return;
      for (int r = 0; r < requests; ++r) {
        const std::string path = prefix + "/b" + std::to_string(b) + "r" + std::to_string(r);
        const std::string expected = method == "POST" ? VLReply::withLength("got 3").steps[0].bytes : originBytes(path);
        std::string request = webRequest(method, path);
        if (method == "POST") request.insert(request.size() - 2, "Content-Length: 3\r\n").append("x=1");
        if (!proxytest::sendText(socket, request)) break;
        if (proxytest::receiveUpTo(socket, expected.size(), kAnswerMs) != expected) break;
        ++answered[b];
      }
      proxytest::closeConnection(socket);
    });
  }
  for (std::thread& browser : browsers) browser.join();
  return answered;
}

// Every answer ends the relay and the delivery threads, the next request
// starts them again at once, and none may be lost.
TEST_F(ProxyRoad, RequestsInQuickSuccessionOnManyConnectionsAreAllAnswered) {
  EXPECT_EQ(answeredInARow("", 300), std::vector<int>(16, 300));
  EXPECT_TRUE(noPartFilesLeft());
}

// A POST's answer can arrive while its request is being queued: the relay
// kept from the request before takes it at once. Every one is still
// delivered, none waits for a notice that came before its record.
TEST_F(ProxyRoad, PostsInQuickSuccessionOnKeptConnectionsAreAllAnswered) {
  EXPECT_EQ(answeredInARow("/upload", 300, "POST"), std::vector<int>(16, 300));
  EXPECT_TRUE(noPartFilesLeft());
}

// Each answer says the server closes: the next request of the browser,
// however soon it follows, goes out on a new connection.
TEST_F(ProxyRoad, AServerThatEndsEveryConnectionStillAnswersEveryRequest) {
  EXPECT_EQ(answeredInARow("/says-close", 150), std::vector<int>(16, 150));
  EXPECT_EQ(web.connections(), 16 * 150);
  EXPECT_TRUE(noPartFilesLeft());
}

// curl as a real client: a download and an upload through the proxy.
TEST_F(ProxyRoad, CurlDownloadsAndUploadsThroughTheProxy) {
  const std::string url = "http://127.0.0.1:" + std::to_string(web.port());
  const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
  const std::string downloaded = box.root() + "/downloaded";
  const std::string upload = box.root() + "/upload";
  const std::string uploadBody = patternBytes(3 * 1024 * 1024, 5);
  ASSERT_TRUE(sandbox::writeFile(upload, uploadBody));

  auto curl = [&](const std::vector<std::string>& arguments) {
    sandbox::VLChildProgram child;
    std::vector<std::string> all = {"-s", "--max-time", "30", "-x", proxyAddress};
    all.insert(all.end(), arguments.begin(), arguments.end());
    if (!child.start("/usr/bin/curl", all, box.root(), box.environment(0))) return -2;
    int status = -1;
    if (!child.waitForExit(40000, &status)) child.stop();
    return status;
  };
  ASSERT_EQ(curl({"-o", downloaded, url + "/length"}), 0);
  EXPECT_TRUE(sandbox::readFile(downloaded) == kLengthBody);
  ASSERT_EQ(curl({"-o", downloaded, url + "/chunked"}), 0);
  EXPECT_TRUE(sandbox::readFile(downloaded) == kChunkedBody);
  ASSERT_EQ(curl({"-o", downloaded, "--data-binary", "@" + upload, url + "/upload"}), 0);
  EXPECT_EQ(sandbox::readFile(downloaded), "got " + std::to_string(uploadBody.size()));
  EXPECT_TRUE(web.received().back().body == uploadBody);
  EXPECT_TRUE(noPartFilesLeft());
}

// The road with the waits a test would wait out shortened
// (kShortWaitPercent of them).
class ProxyRoadShortWaits : public ProxyRoad {
 protected:
  ProxyRoadShortWaits() { proxy.shortenWaits(); }
};

// A server that answers nothing: the proxy's page after its waiting time
// (shortened to 9 s here; the bound is well short of the full 45 s).
TEST_F(ProxyRoadShortWaits, SilentServerGetsTheProxyPageAfterItsWait) {
  const std::string answer = proxytest::exchangeAnswers(proxy.port(), webRequest("GET", "/stall"), 30000);
  EXPECT_EQ(answer.rfind("HTTP/1.1 500 No response from server.\r\n", 0), 0u) << answer;
}

// An answer that ends with the server's close can end for the browser only
// by a close too: the requests pipelined behind it get nothing on this
// connection (the browser asks again on a new one).
TEST_F(ProxyRoad, AnAnswerEndedByTheServersCloseIsTheLastOnItsConnection) {
  const std::string expected = originBytes("/http10");
  const std::string got = exchange(proxy.port(), webRequest("GET", "/http10") + webRequest("GET", "/small"),
                                   expected.size() + originBytes("/small").size(), kAnswerMs);
  EXPECT_TRUE(sameBytes(got, expected));
  EXPECT_TRUE(noPartFilesLeft());
}

// Browsers that ask a silent server and leave: their relays stop and their
// entries are free at once, so a browser behind them is served without
// waiting out the server's silence.
TEST_F(ProxyRoad, BrowsersThatLeftFreeTheirEntriesAtOnce) {
  std::vector<int> sockets;
  for (int i = 0; i < 20; ++i) {
    sockets.push_back(proxytest::connectLoopback(proxy.port()));
    ASSERT_GE(sockets.back(), 0);
    ASSERT_TRUE(proxytest::sendText(sockets.back(), webRequest("GET", "/stall")));
  }
  ASSERT_TRUE(web.waitForRequests(20, kAnswerMs));
  for (int socket : sockets) proxytest::closeConnection(socket);
  const std::string expected = originBytes("/small");
  EXPECT_EQ(exchange(proxy.port(), webRequest("GET", "/small"), expected.size(), 5000), expected);
}

// Browsers that leave while big answers stream in: the relays still
// writing when the connection ends leave no part file behind.
TEST_F(ProxyRoad, BrowsersThatLeaveDuringBigAnswersLeaveNoPartFile) {
  for (int round = 0; round < 3; ++round) {
    const int socket = proxytest::connectLoopback(proxy.port());
    ASSERT_GE(socket, 0);
    std::string requests;
    for (int i = 0; i < 5; ++i) requests += webRequest("GET", "/100mb");
    ASSERT_TRUE(proxytest::sendText(socket, requests));
    EXPECT_GE(proxytest::receiveUpTo(socket, 2 * 1024 * 1024, kAnswerMs).size(), 2u * 1024 * 1024);
    proxytest::closeConnection(socket);
  }
  EXPECT_TRUE(noPartFilesLeft());
}

// A browser that does not read a big answer: the part files waiting for it
// stay bounded, and the server is held back instead.
TEST_F(ProxyRoad, PartFilesWaitingForABrowserThatDoesNotReadAreBounded) {
  const int socket = proxytest::connectLoopback(proxy.port());
  ASSERT_GE(socket, 0);
  ASSERT_TRUE(proxytest::sendText(socket, webRequest("GET", "/100mb")));
  std::uintmax_t most = 0;
  for (int look = 0; look < 30; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    most = std::max(most, proxy.partFileBytes());
  }
  EXPECT_GT(most, 0u);
  EXPECT_LT(most, 24u * 1024 * 1024);
  proxytest::closeConnection(socket);
  EXPECT_TRUE(noPartFilesLeft());
}

// Thousands of requests pipelined behind one whose server is silent: the
// proxy stops reading them while its delivery queue is full, so they wait
// in the socket instead of in memory.
TEST_F(ProxyRoad, RequestsPipelinedBehindAStalledOneAreReadOnlyAsTheQueueDrains) {
#ifdef __SANITIZE_ADDRESS__
  // AddressSanitizer keeps freed memory in quarantine, so the resident size
  // says nothing about what the proxy holds; the plain build measures it.
  GTEST_SKIP() << "resident size is not measurable under AddressSanitizer";
#endif
  const int socket = proxytest::connectLoopback(proxy.port());
  ASSERT_GE(socket, 0);
  std::string requests = webRequest("GET", "/stall");
  const std::string longPath = "/" + std::string(900, 'p');
  for (int i = 0; i < 20000; ++i) requests += webRequest("GET", longPath + std::to_string(i));
  const long before = proxy.residentKb();
  // About 20 MB: far more than the socket buffers hold.
  platform::sendAll(socket, requests.data(), requests.size(), 4000);
  const long after = proxy.residentKb();
  EXPECT_GT(before, 0);
  EXPECT_LT(after - before, 5 * 1024) << before << " KB before, " << after << " KB after";
  proxytest::closeConnection(socket);
  const std::string expected = originBytes("/small");
  EXPECT_EQ(exchange(proxy.port(), webRequest("GET", "/small"), expected.size(), kAnswerMs), expected);
}

// Another local process connects to the notification ports and sends
// well-formed notices for every request number: it is closed unread, and
// the browser gets its answers complete and in order.
TEST_F(ProxyRoad, ForgedNoticesFromAnotherSocketChangeNothing) {
  const int socket = proxytest::connectLoopback(proxy.port());
  ASSERT_GE(socket, 0);
  ASSERT_TRUE(proxytest::sendText(socket, webRequest("GET", "/slow") + webRequest("GET", "/small")));
  ASSERT_TRUE(web.waitForRequests(1, kAnswerMs));
  std::string forged;
  for (int id = 1; id <= 100; ++id) {
    char notice[16];
    std::snprintf(notice, sizeof notice, "%08d 1 1", id);
    forged += notice;
  }
  std::vector<int> forgers;
  for (int port = proxy.internalPort(); port <= proxy.internalPort() + 3; ++port) {
    const int forger = proxytest::connectLoopback(port);
    if (forger < 0) continue;
    proxytest::sendText(forger, forged);
    forgers.push_back(forger);
  }
  EXPECT_FALSE(forgers.empty());
  const std::string expected = originBytes("/slow") + originBytes("/small");
  EXPECT_TRUE(sameBytes(proxytest::receiveUpTo(socket, expected.size(), kAnswerMs), expected));
  for (int forger : forgers) proxytest::closeConnection(forger);
  proxytest::closeConnection(socket);
}

// Requests one after another to one server use the connection it kept; a
// GET sent on a kept connection that the server had closed is sent once
// more on a new connection and answered as if nothing happened.
TEST_F(ProxyRoad, KeptServerConnectionsAreReusedAndAClosedOneIsRetriedOnce) {
  const int socket = proxytest::connectLoopback(proxy.port());
  ASSERT_GE(socket, 0);
  for (const char* path : {"/a", "/b", "/c"}) {
    const std::string expected = originBytes(path);
    ASSERT_TRUE(proxytest::sendText(socket, webRequest("GET", path)));
    EXPECT_EQ(proxytest::receiveUpTo(socket, expected.size(), kAnswerMs), expected) << path;
  }
  EXPECT_EQ(web.connections(), 1);
  const std::string closing = originBytes("/then-close");
  ASSERT_TRUE(proxytest::sendText(socket, webRequest("GET", "/then-close")));
  EXPECT_EQ(proxytest::receiveUpTo(socket, closing.size(), kAnswerMs), closing);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the close reaches the proxy
  const std::string expected = originBytes("/d");
  ASSERT_TRUE(proxytest::sendText(socket, webRequest("GET", "/d")));
  EXPECT_EQ(proxytest::receiveUpTo(socket, expected.size(), kAnswerMs), expected);
  EXPECT_EQ(web.connections(), 2);
  proxytest::closeConnection(socket);
  std::vector<std::string> paths;
  for (const VLReceived& request : web.received()) paths.push_back(request.path());
  EXPECT_EQ(paths, (std::vector<std::string>{"/a", "/b", "/c", "/then-close", "/d"}));
}

// Answers whose framing two readers could take apart, each hiding a forged
// answer where a reader that frames it the other way would take it for the
// answer to its next request.
std::string hexSize(std::size_t size) {
  char text[20];
  std::snprintf(text, sizeof text, "%zx", size);
  return text;
}

const std::string kForged = "HTTP/1.1 200 OK\r\nContent-Length: 23\r\n\r\n<script>FORGED</script>";
// Read as chunked: one chunk holding the forged answer. Read by a length of
// kSizeLine.size(): the size line, then the forged answer.
const std::string kSizeLine = hexSize(kForged.size()) + "\r\n";
const std::string kChunkedForged = kSizeLine + kForged + "\r\n0\r\n\r\n";
const std::string kSizeLineLength = "Content-Length: " + std::to_string(kSizeLine.size()) + "\r\n";

struct HostileAnswer {
  const char* name;
  std::string bytes;
};

const std::vector<HostileAnswer>& hostileAnswers() {
  static const std::vector<HostileAnswer> answers = {
      {"a coding that merely contains chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: xchunked\r\n" + kSizeLineLength + "\r\n" + kChunkedForged},
      {"chunked with a length",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + kSizeLineLength + "\r\n" + kChunkedForged},
      {"differing lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: " +
                                std::to_string(5 + kForged.size()) + "\r\n\r\nhello" + kForged},
      {"a folded Transfer-Encoding",
       "HTTP/1.1 200 OK\r\nX-A: 1\r\n Transfer-Encoding: chunked\r\n" + kSizeLineLength + "\r\n" +
           kChunkedForged},
      {"a coding the relay does not know",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\nContent-Length: 5\r\n\r\nhello" + kForged},
      {"a head line without a colon",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding chunked\r\nContent-Length: " +
           std::to_string(kChunkedForged.size()) + "\r\n\r\n" + kChunkedForged},
      {"a blank before the colon",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding : chunked\r\n" + kSizeLineLength + "\r\n" + kChunkedForged},
      {"a bare CR between two fields",
       "HTTP/1.1 200 OK\r\nX-A: 1\rTransfer-Encoding: chunked\r\n" + kSizeLineLength + "\r\n" + kChunkedForged},
      {"Transfer-Encoding in an HTTP/1.0 answer",
       "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n" + kChunkedForged},
  };
  return answers;
}

// An answer from the hostile site never frames another site's answer: the
// browser gets the proxy's failure page in its place and then the other
// site's own answer, and the hostile answer is not kept in the cache (the
// next request for it reaches the site again).
TEST_F(ProxyRoad, AnAnswerWhoseFramingReadsTwoWaysNeverFramesTheNextOne) {
  std::mutex mutex;
  std::map<std::string, int> asked;
  VLOriginServer hostile([&](const VLReceived& request) {
    const std::string path = request.path();
    int times = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      times = ++asked[path];
    }
    const std::size_t n = static_cast<std::size_t>(std::atoi(path.c_str() + 1));
    if (times > 1 || n >= hostileAnswers().size()) return VLReply::withLength("clean " + path);
    return VLReply::bytes(hostileAnswers()[n].bytes);
  });
  ASSERT_TRUE(hostile.listening());
  const std::string hostileAuthority = "127.0.0.1:" + std::to_string(hostile.port());
  // The proxy's own failure page; its date has a fixed width.
  const std::string failurePage =
      "HTTP/1.1 500 No response from server.\r\nDate: Www, DD Mmm YYYY HH:MM:SS GMT\r\n"
      "Server: Varlume Release 1.00.00 Linux.\r\nContent-Type: text/html\r\n"
      "Connection: Keep-Alive\r\nKeep-Alive: timeout=100, max=1000\r\nContent-Length: 0\r\n\r\n";
  for (std::size_t n = 0; n < hostileAnswers().size(); ++n) {
    SCOPED_TRACE(hostileAnswers()[n].name);
    // A page that the cache keeps for ten minutes when it may.
    const std::string path = "/" + std::to_string(n) + ".html";
    const std::string hostileRequest = "GET http://" + hostileAuthority + path + " HTTP/1.1\r\nHost: " +
                                       hostileAuthority + "\r\n\r\n";
    const std::string victim = originBytes("/victim.html");
    const std::string got = exchange(proxy.port(), hostileRequest + webRequest("GET", "/victim.html"),
                                     failurePage.size() + victim.size(), kAnswerMs);
    EXPECT_EQ(got.rfind("HTTP/1.1 500 No response from server.\r\n", 0), 0u) << got;
    EXPECT_EQ(got.find("Content-Length: 0\r\n\r\n"), failurePage.size() - 21) << got;
    EXPECT_TRUE(sameBytes(got.substr(std::min(got.size(), failurePage.size())), victim));
    const std::string clean = VLReply::withLength("clean " + path).steps[0].bytes;
    EXPECT_TRUE(sameBytes(exchange(proxy.port(), hostileRequest, clean.size(), kAnswerMs), clean));
  }
  EXPECT_TRUE(noPartFilesLeft());
}

// Answers whose server sends a megabyte and then holds the connection until
// the test lets it go on: everything sent reaches the browser while the
// server still holds, also for an answer that waited behind another.
struct HeldAnswer {
  const char* name;
  std::vector<std::string> beforeHold;  // sent one write at a time
  std::string afterHold;
  bool closes;  // the server ends the answer by closing
  bool behind;  // asked behind a slower answer of another server
};

std::vector<HeldAnswer> heldAnswers() {
  const std::string megabyte = patternBytes(1000000, 7);
  const std::string withLength = "HTTP/1.1 200 OK\r\nContent-Length: 1000010\r\n\r\n" + megabyte;
  std::vector<std::string> chunks = {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"};
  for (std::size_t at = 0; at < megabyte.size(); at += 100000) {
    chunks.push_back(hexSize(100000) + "\r\n" + megabyte.substr(at, 100000) + "\r\n");
  }
  return {
      {"a length-framed answer", {withLength}, "0123456789", false, false},
      {"an HTTP/1.0 answer without a length", {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + megabyte},
       "the end", true, false},
      {"a chunked answer whose chunks come one at a time", chunks, "0\r\n\r\n", false, false},
      {"a length-framed answer behind a slower one", {withLength}, "0123456789", false, true},
  };
}

TEST_F(ProxyRoad, WhatTheServerSentReachesTheBrowserWhileTheServerHolds) {
  for (const HeldAnswer& c : heldAnswers()) {
    SCOPED_TRACE(c.name);
    auto letGo = std::make_shared<std::atomic<bool>>(false);
    VLOriginServer held([&c, letGo](const VLReceived&) {
      VLReply reply;
      for (const std::string& bytes : c.beforeHold) reply.steps.push_back({bytes, 20});
      reply.steps.push_back({c.afterHold, 0, letGo});
      reply.after = c.closes ? VLReply::After::Close : VLReply::After::Keep;
      return reply;
    });
    ASSERT_TRUE(held.listening());
    const std::string authority = "127.0.0.1:" + std::to_string(held.port());
    const int socket = proxytest::connectLoopback(proxy.port());
    ASSERT_GE(socket, 0);
    std::string before = c.behind ? originBytes("/slow") : "";
    for (const std::string& bytes : c.beforeHold) before += bytes;
    ASSERT_TRUE(proxytest::sendText(socket, (c.behind ? webRequest("GET", "/slow") : "") + "GET http://" +
                                                authority + "/held HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
    // A liveness bound, far below any wait for bytes still to come.
    EXPECT_TRUE(sameBytes(proxytest::receiveUpTo(socket, before.size(), 10000), before));
    letGo->store(true);
    EXPECT_EQ(proxytest::receiveUpTo(socket, c.afterHold.size(), kAnswerMs), c.afterHold);
    proxytest::closeConnection(socket);
  }
  EXPECT_TRUE(noPartFilesLeft());
}

// Answers that trickle in behind one the server holds: each grows the part
// it has instead of adding part files as time goes by, and every answer
// still arrives whole and in order once the first is let go.
TEST_F(ProxyRoadShortWaits, AnswersWaitingBehindAnotherKeepTheirPartFilesFew) {
  constexpr int kTrickled = 5;
  // One a tenth of a second: 4.5 seconds, longer than the shortened 3 s
  // after which a part still arriving is announced, and well within the
  // 9 s the held answer may stay silent.
  constexpr int kTrickleBytes = 45;
  auto letGo = std::make_shared<std::atomic<bool>>(false);
  const std::string heldHead = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
  const std::string trickleHead = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTrickleBytes) + "\r\n\r\n";
  // A server of its own for each answer, so none waits for another's.
  std::vector<std::unique_ptr<VLOriginServer>> servers;
  servers.push_back(std::make_unique<VLOriginServer>([&](const VLReceived&) {
    VLReply reply;
    reply.steps.push_back({heldHead + "a"});
    reply.steps.push_back({"b", 0, letGo});
    return reply;
  }));
  for (int i = 0; i < kTrickled; ++i) {
    servers.push_back(std::make_unique<VLOriginServer>([&](const VLReceived&) {
      VLReply reply;
      reply.steps.push_back({trickleHead});
      for (int b = 0; b < kTrickleBytes; ++b) reply.steps.push_back({"t", 100});
      return reply;
    }));
  }
  std::string requests;
  for (const auto& server : servers) {
    ASSERT_TRUE(server->listening());
    const std::string authority = "127.0.0.1:" + std::to_string(server->port());
    requests += "GET http://" + authority + "/page HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  }
  std::string expected = heldHead + "ab";
  for (int i = 0; i < kTrickled; ++i) expected += trickleHead + std::string(kTrickleBytes, 't');
  const int socket = proxytest::connectLoopback(proxy.port());
  ASSERT_GE(socket, 0);
  ASSERT_TRUE(proxytest::sendText(socket, requests));
  EXPECT_EQ(proxytest::receiveUpTo(socket, heldHead.size() + 1, 10000), heldHead + "a");
  std::size_t most = 0;
  for (int look = 0; look < 10; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    most = std::max(most, proxy.partFiles().size());
  }
  // One part each being written, and the held answer's next part.
  EXPECT_LE(most, static_cast<std::size_t>(kTrickled + 1));
  letGo->store(true);
  EXPECT_TRUE(sameBytes(heldHead + "a" + proxytest::receiveUpTo(socket, expected.size() - heldHead.size() - 1, 30000),
                        expected));
  proxytest::closeConnection(socket);
  EXPECT_TRUE(noPartFilesLeft());
}

// An answer for the cache that arrives in a great many small pieces: each
// piece reaches the browser as it comes, but the parts kept for the cache
// copy stay bounded (such an answer is not kept), and the answer is whole.
TEST_F(ProxyRoad, AnAnswerForTheCacheInManyPiecesKeepsItsPartFilesBounded) {
  constexpr int kPieces = 1300;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPieces) + "\r\n\r\n";
  VLOriginServer pieces([&](const VLReceived&) {
    VLReply reply;
    reply.steps.push_back({head});
    for (int i = 0; i < kPieces; ++i) reply.steps.push_back({"p", 2});
    return reply;
  });
  ASSERT_TRUE(pieces.listening());
  const std::string authority = "127.0.0.1:" + std::to_string(pieces.port());
  const int socket = proxytest::connectLoopback(proxy.port());
  ASSERT_GE(socket, 0);
  // A picture: the cache keeps it without an age limit when it can.
  ASSERT_TRUE(proxytest::sendText(socket, "GET http://" + authority + "/picture.gif HTTP/1.1\r\nHost: " +
                                              authority + "\r\n\r\n"));
  const std::string expected = head + std::string(kPieces, 'p');
  std::string got;
  std::size_t most = 0;
  for (int look = 0; look < 600 && got.size() < expected.size(); ++look) {
    got += proxytest::receiveUpTo(socket, expected.size() - got.size(), 50);
    most = std::max(most, proxy.partFiles().size());
  }
  EXPECT_TRUE(sameBytes(got, expected));
  // At most 1,024 parts are kept for a cache copy, plus the part being written.
  EXPECT_LE(most, 1026u);
  proxytest::closeConnection(socket);
  EXPECT_TRUE(noPartFilesLeft());
}

// A browser on a slow link: a small receive buffer read in a paced loop
// at about 1.5 MB/s, until `wanted` bytes arrived or the proxy closed.
std::string readSlowly(int socket, std::size_t wanted) {
  constexpr std::size_t kPerTick = 15000;  // every 10 ms
  std::string data;
  std::vector<char> piece(kPerTick);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (data.size() < wanted && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    platform::PollEntry wait{socket, platform::kPollReadable, 0};
    if (platform::pollSockets(&wait, 1, 0) <= 0) continue;
    const int got = platform::receiveBytes(socket, piece.data(), std::min(kPerTick, wanted - data.size()));
    if (got <= 0) break;
    data.append(piece.data(), static_cast<std::size_t>(got));
  }
  return data;
}

struct SlowReading {
  const char* name;
  std::vector<std::string> paths;  // the first is the large answer
};

class ProxyRoadSlowReader : public ProxyRoad, public ::testing::WithParamInterface<SlowReading> {};

// The browser reads far more slowly than the proxy writes: the connection
// stays until every byte written has reached it, also when the browser
// sends nothing more for seconds, and the answers behind follow whole.
TEST_P(ProxyRoadSlowReader, EveryByteReachesABrowserThatReadsSlowly) {
  const int socket = platform::tcpSocket();
  ASSERT_GE(socket, 0);
  ASSERT_TRUE(platform::setBufferSizes(socket, 16384, 16384));
  ASSERT_TRUE(platform::connectSocket(socket, "127.0.0.1", proxy.port(), 5));
  std::string requests;
  std::string expected;
  for (const std::string& path : GetParam().paths) {
    requests += webRequest("GET", path);
    expected += originBytes(path);
  }
  ASSERT_TRUE(proxytest::sendText(socket, requests));
  EXPECT_TRUE(sameBytes(readSlowly(socket, expected.size()), expected));
  proxytest::closeConnection(socket);
  EXPECT_TRUE(noPartFilesLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ProxyRoadSlowReader,
    ::testing::Values(SlowReading{"five megabytes alone", {"/5mb"}},
                      SlowReading{"five megabytes with answers pipelined behind", {"/5mb", "/small", "/length", "/chunked"}}),
    [](const ::testing::TestParamInfo<SlowReading>& info) { return caseName(info.index, info.param.name); });

// Far more requests pipelined on one connection than it has outgoing
// connections, each answered after a pause: the proxy reads on only as
// connections come free, and every request gets its own answer, in order.
TEST_F(ProxyRoad, MorePipelinedRequestsThanOutgoingConnectionsGetTheirOwnAnswers) {
  constexpr int kRequests = 200;
  std::string requests;
  std::string expected;
  for (int i = 0; i < kRequests; ++i) {
    const std::string path = "/later/" + std::to_string(i);
    requests += webRequest("GET", path);
    expected += originBytes(path);
  }
  const int socket = proxytest::connectLoopback(proxy.port());
  ASSERT_GE(socket, 0);
  ASSERT_TRUE(proxytest::sendText(socket, requests));
  EXPECT_TRUE(sameBytes(proxytest::receiveUpTo(socket, expected.size(), 60000), expected));
  proxytest::closeConnection(socket);
  EXPECT_TRUE(noPartFilesLeft());
}

// A part of a large answer that is gone when its turn comes: the browser
// gets the answer up to the gap and then the end of the connection, never
// the bytes after the gap; the log says why.
TEST_F(ProxyRoad, AnAnswerWhosePartIsGoneEndsAtTheGap) {
  // The large answer waits complete behind one that its server holds, so
  // its parts lie in the temporary folder until their turn.
  auto letGo = std::make_shared<std::atomic<bool>>(false);
  const std::string heldHead = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
  VLOriginServer held([&](const VLReceived&) {
    VLReply reply;
    reply.steps.push_back({heldHead + "a"});
    reply.steps.push_back({"b", 0, letGo});
    return reply;
  });
  ASSERT_TRUE(held.listening());
  const std::string authority = "127.0.0.1:" + std::to_string(held.port());
  const int socket = proxytest::connectLoopback(proxy.port());
  ASSERT_GE(socket, 0);
  ASSERT_TRUE(proxytest::sendText(socket, "GET http://" + authority + "/held HTTP/1.1\r\nHost: " + authority +
                                              "\r\n\r\n" + webRequest("GET", "/5mb")));
  // Part 2 is complete once part 3 is begun.
  std::string gone;
  ASSERT_TRUE(sandbox::waitUntil(
      [&] {
        for (const std::string& name : proxy.partFiles()) {
          const std::size_t at = name.rfind("_3.tmp");
          if (at != std::string::npos && at + 6 == name.size()) {
            gone = name.substr(0, at) + "_2.tmp";
            return true;
          }
        }
        return false;
      },
      kAnswerMs))
      << ::testing::PrintToString(proxy.partFiles());
  ASSERT_TRUE(std::filesystem::remove(proxy.tempFolder() + gone)) << gone;
  letGo->store(true);
  const std::string expected = heldHead + "ab" + originBytes("/5mb");
  const std::string got = proxytest::receiveUpTo(socket, expected.size(), kAnswerMs);
  EXPECT_GT(got.size(), heldHead.size() + 2);
  EXPECT_LT(got.size(), expected.size());
  EXPECT_TRUE(sameBytes(got, expected.substr(0, got.size())));
  proxytest::closeConnection(socket);
  // The proxy writes the line right after it ended the connection.
  std::string log;
  EXPECT_TRUE(sandbox::waitUntil(
      [&] {
        log = sandbox::readFile(box.user(0).documents + "/VarlumeStartupLog.txt").value_or("");
        return log.find(gone + " could not be read") != std::string::npos;
      },
      kAnswerMs))
      << log;
  EXPECT_TRUE(noPartFilesLeft());
}

}  // namespace
