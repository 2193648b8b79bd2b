// Reading requests over a real loopback connection: the request line and
// head, url-encoded bodies, pipelining, and the limits that end a connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/files.h"
#include "platform/paths.h"
#include "support/file_size_limit.h"
#include "test_service.h"

namespace sftest {
namespace {

struct ReadCase {
  const char* name;
  std::string request;
  std::map<std::string, std::string> expected;
};

// The cases run in order over one connection, so each one also checks that nothing is carried over
// from the request before it; the last case depends on the Origin and Referer lines of the case
// just above it.
TEST(RequestReading, StoresWhatTheHeadAndBodySay) {
  // The length argument keeps the NUL and the two bytes after it; a constructor taking only the
  // literal would stop at the NUL. Traced through the body case, Content-Length 5 covers "ab\0cd"
  // and the echoed params are only "ab".
  const std::string nul("ab\0cd", 5);
  const ReadCase cases[] = {
      {"query stays encoded", "GET /SCANDIR?Name=a%20b HTTP/1.1\r\nHost: site.example\r\n\r\n",
       {{"method", "GET"}, {"path", "/SCANDIR"}, {"params", "Name=a%20b"}, {"host", "site.example"}}},
      {"first ? ends the path, last HTTP/ ends the query",
       "GET /getEvent?Path=http://other.example/p?q=1 HTTP/1.0&Event=NOWEB HTTP/1.1\r\n\r\n",
       {{"path", "/getEvent"}, {"params", "Path=http://other.example/p?q=1 HTTP/1.0&Event=NOWEB"}}},
      {"method is the known prefix", "GETX /a HTTP/1.1\r\n\r\n", {{"method", "GET"}, {"path", "/a"}}},
      {"unknown method", "BREW /a HTTP/1.1\r\n\r\n", {{"method", ""}, {"path", "/a"}}},
      {"no slash: no path", "GET nothing\r\n\r\n", {{"path", ""}, {"params", ""}}},
      {"lower-case post reads its body after the query",
       "post /form?a=1 HTTP/1.1\r\nContent-Length: 7\r\n\r\nb=2&c=3",
       {{"method", "post"}, {"params", "a=1&b=2&c=3"}}},
      {"body up to its first NUL", "POST /nul HTTP/1.1\r\nContent-Length: 5\r\n\r\n" + nul,
       {{"params", "ab"}}},
      {"POST without length has an empty body", "POST /e?q=1 HTTP/1.1\r\n\r\n", {{"params", "q=1"}}},
      {"only a line named Content-Length gives the length",
       "POST /x HTTP/1.1\r\nContent-Length: 3\r\nX-Pad: 0 Content-Length: 9\r\n\r\nb=2",
       {{"params", "b=2"}}},
      {"host lower-cased, port kept", "GET / HTTP/1.1\r\nHost:  Site.Example:8080 \r\n\r\n",
       {{"host", "site.example:8080"}, {"refused", "0"}}},
      {"empty Host line", "GET / HTTP/1.1\r\nHost:\r\n\r\n", {{"host", ""}, {"refused", "1"}}},
      {"no Host line", "GET / HTTP/1.1\r\n\r\n", {{"host", ""}}},
      {"repeated equal Host lines", "GET / HTTP/1.1\r\nHost: a.example\r\nHOST: A.example\r\n\r\n",
       {{"host", "a.example"}, {"refused", "0"}}},
      {"differing Host lines leave no host",
       "GET / HTTP/1.1\r\nHost: a.example\r\nHost: varlume.internal\r\n\r\n",
       {{"host", ""}, {"refused", "1"}}},
      {"home lines trimmed",
       "GET / HTTP/1.1\r\nHost: s.example\r\nVarlumeSubdomainHome: \t sub \r\n"
       "VARLUMESUBDOMAINCOMMONHOME: com\r\n\r\n",
       {{"sub", "sub"}, {"common", "com"}}},
      {"Origin and Referer lines noted in order",
       "GET / HTTP/1.1\r\nOrigin:  http://a.example \r\nReferer: http://b.example/p\r\n"
       "origin: null\r\nX-Origin: http://c.example\r\n\r\n",
       {{"origins", "[http://a.example][null]"}, {"referers", "[http://b.example/p]"}}},
      {"nothing noted of the request before", "GET / HTTP/1.1\r\n\r\n", {{"origins", ""}, {"referers", ""}}},
  };
  auto running = startServer<EchoHandler>(1000);
  LoopbackClient client(running.port);
  // A single connection serves every case, so a case that left bytes unread would change the
  // replies to the cases after it.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(client.send(keyed(c.request)));
    HttpResponse response;
    ASSERT_TRUE(client.readResponse(response));
    EchoReport report;
    ASSERT_TRUE(parseEcho(response.body, report));
    // Only the keys listed for a case are compared, so one case can check the method without
    // restating the path or the host.
    for (const auto& [key, value] : c.expected) EXPECT_EQ(report[key], value) << key;
  }
}

// The requests are written to the connection in one send, so the service has to find the end of
// each request from its own head and body.
TEST(RequestReading, AnswersPipelinedRequestsInOrder) {
  auto running = startServer<EchoHandler>(1000);
  LoopbackClient client(running.port);
  const std::string inner = keyed("GET /inner HTTP/1.1\r\n\r\n");
  // Five requests go out here: the GET's Content-Length covers exactly the inner request, and the
  // inner request is still answered as a request of its own.
  ASSERT_TRUE(client.send(
      simpleGet("/one?a=1") +
      // A stray CR LF after a body is no request of its own.
      keyed("POST /two HTTP/1.1\r\nHost: site.example\r\nContent-Length: 7\r\n\r\nb=2&c=3\r\n") +
      // A GET has no body: what its length covers is the next request.
      keyed("GET /get HTTP/1.1\r\nContent-Length: " + std::to_string(inner.size()) + "\r\n\r\n") + inner +
      simpleGet("/three")));
  // This is one reply per request and in sending order: "/get" shows no params because its
  // announced length is not read as a body, and the CR LF after the POST body adds no reply.
  const std::pair<const char*, const char*> expected[] = {
      {"/one", "a=1"}, {"/two", "b=2&c=3"}, {"/get", ""}, {"/inner", ""}, {"/three", ""}};
  for (const auto& [path, params] : expected) {
    HttpResponse response;
    ASSERT_TRUE(client.readResponse(response)) << path;
    EchoReport report;
    ASSERT_TRUE(parseEcho(response.body, report));
    EXPECT_EQ(report["path"], path);
    EXPECT_EQ(report["params"], params);
  }
  // A sixth reply, for example one for the stray CR LF, would arrive within this wait and fail the
  // check.
  EXPECT_TRUE(client.staysSilent(200));
}

TEST(RequestReading, ServeCreatesTheTemporaryFolderForBodies) {
  const std::string folder = platform::toSystemPath(sandboxTempFolder());
  // The folder is removed first, so if it exists afterwards the serving code created it while
  // handling the POST.
  std::filesystem::remove_all(folder);
  auto running = startServer<EchoHandler>(1000);
  LoopbackClient client(running.port);
  ASSERT_TRUE(client.send(keyed("POST /form HTTP/1.1\r\nContent-Length: 3\r\n\r\na=1")));
  HttpResponse response;
  ASSERT_TRUE(client.readResponse(response));
  EchoReport report;
  ASSERT_TRUE(parseEcho(response.body, report));
  EXPECT_EQ(report["params"], "a=1");  // the body went through its file
  EXPECT_TRUE(platform::isDirectory(sandboxTempFolder()));
}

// When answered is false, the case expects the connection to close with no bytes sent back at all.
struct LimitCase {
  const char* name;
  std::string request;
  bool answered;
};

// The key line is the first of the header lines.
std::string headWithLines(int headerLines) {
  // The key line is the first header line, so the loop adds only headerLines - 1 X-Line lines.
  // With 98, the request line, 98 header lines and the empty line make 100 lines.
  std::string request = "GET /lines HTTP/1.1\r\n" + keyLine();
  for (int i = 1; i < headerLines; ++i) request += "X-Line: " + std::to_string(i) + "\r\n";
  return request + "\r\n";
}

// The X-Long line is exactly bytesBeforeLineFeed bytes up to its LF. For 65534 that is 8 bytes of
// prefix, 65525 'a' and the CR.
std::string headWithLineOf(std::size_t bytesBeforeLineFeed) {
  std::string prefix = "X-Long: ";
  return "GET /long HTTP/1.1\r\n" + keyLine() + prefix + std::string(bytesBeforeLineFeed - prefix.size() - 1, 'a') +
         "\r\n\r\n";
}

// The caller supplies the whole Content-Type line so that a case can drop or damage the boundary,
// while Content-Length always matches the body.
std::string multipartWith(const std::string& contentTypeLine, const std::string& body) {
  return "POST /upload HTTP/1.1\r\nHost: site.example\r\n" + keyLine() + contentTypeLine +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(RequestReading, RefusesHeadsBeyondTheLimitsAndEndsTheConnection) {
  // A complete request is used as the body of each refused multipart case; if the service read it
  // as a request, a reply would arrive and the empty-rest check would fail.
  const std::string smuggled = keyed("GET /smuggled HTTP/1.1\r\n\r\n");
  // The boundary that is accepted is exactly kMaxBoundaryBytes long, and the refused case appends
  // one more 'b'.
  const std::string longBoundary(VLGenericHandler::kMaxBoundaryBytes, 'b');
  // This body is a plain field part closed by the long boundary, so the accepted case can only
  // pass if that boundary is really parsed.
  const std::string validBody = "--" + longBoundary +
                                "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--" +
                                longBoundary + "--\r\n";
  const LimitCase cases[] = {
      {"100 lines in all", headWithLines(98), true},
      {"101 lines", headWithLines(99), false},
      {"65,534 bytes before the line feed", headWithLineOf(65534), true},
      {"65,535 bytes", headWithLineOf(65535), false},
      {"multipart without boundary",
       multipartWith("Content-Type: multipart/form-data\r\n", smuggled), false},
      {"empty boundary", multipartWith("Content-Type: multipart/form-data; boundary=\r\n", smuggled), false},
      {"NUL after boundary=",
       multipartWith("Content-Type: multipart/form-data; boundary=" + std::string(1, '\0') + "x\r\n",
                     smuggled),
       false},
      {"boundary of 4,093 bytes",
       multipartWith("Content-Type: multipart/form-data; boundary=" + longBoundary + "\r\n", validBody),
       true},
      {"boundary of 4,094 bytes",
       multipartWith("Content-Type: multipart/form-data; boundary=" + longBoundary + "b\r\n", smuggled),
       false},
      {"part that no boundary closes",
       multipartWith("Content-Type: multipart/form-data; boundary=zz\r\n",
                     "--zz\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n\r\ndata"),
       false},
      {"closing delimiter with padding and an epilogue",
       multipartWith("Content-Type: multipart/form-data; boundary=zz\r\n",
                     "--zz\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--zz-- \r\n"
                     "epilogue\r\n\r\n"),
       true},
      {"part header block that never ends",
       multipartWith("Content-Type: multipart/form-data; boundary=zz\r\n",
                     "--zz\r\nContent-Disposition: form-data; name=\"f\"\r\n" + std::string(70000, 'h')),
       false},
  };
  auto running = startServer<EchoHandler>(1000);
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a new connection, because a refused case ends its connection.
    LoopbackClient client(running.port);
    ASSERT_TRUE(client.send(c.request));
    if (c.answered) {
      HttpResponse response;
      EXPECT_TRUE(client.readResponse(response));
      // Only the first 15 bytes of the status line are compared: the version and the 200 code.
      EXPECT_EQ(response.head.substr(0, 15), "HTTP/1.1 200 Su");
    } else {
      std::string rest;
      // waitForClose gathers whatever arrives before the connection closes, and that has to be
      // nothing.
      EXPECT_TRUE(client.waitForClose(rest));
      EXPECT_EQ(rest, "") << "a refused request must get no reply";
    }
  }
  // This check runs after every case, including the bodies that were refused partway through their
  // parts.
  EXPECT_TRUE(tempFolderEmptied());
}

// Each case holds only a request head, and reason is the exact body expected with the 413 reply.
struct RefusalCase {
  const char* name;
  std::string head;
  std::string reason;
};

// Bodies beyond what is taken get their reason from the head alone: no byte
// of the body is sent, none is spooled, and the connection ends after it.
TEST(RequestReading, BodiesBeyondWhatIsTakenAreRefusedFromTheHeadWithAReason) {
  const std::string multipart = "Content-Type: multipart/form-data; boundary=zz\r\n";
  // This is one byte past kMaxParameterBytes, the smallest form body the bound refuses.
  const std::string form = std::to_string(VLGenericHandler::kMaxParameterBytes + 1);
  // The third case expects 9223372036854775807, the largest signed 64-bit value, so a
  // Content-Length with too many digits is reported as that value.
  const RefusalCase cases[] = {
      {"form body beyond the memory bound", "POST /big HTTP/1.1\r\n" + keyLine() + "Content-Length: " + form + "\r\n\r\n",
       "The form body of " + form + " bytes is more than the " +
           std::to_string(VLGenericHandler::kMaxParameterBytes) + " bytes a form may hold."},
      {"upload of 2^62 bytes",
       "POST /up HTTP/1.1\r\n" + keyLine() + multipart + "Content-Length: 4611686018427387904\r\n\r\n",
       "The request body of 4611686018427387904 bytes does not fit the disk space free for it."},
      {"length beyond 64 bits",
       "POST /up HTTP/1.1\r\n" + keyLine() + multipart + "Content-Length: 123456789012345678901234567890\r\n\r\n",
       "The request body of 9223372036854775807 bytes does not fit the disk space free for it."},
  };
  auto running = startServer<EchoHandler>(1000);
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackClient client(running.port);
    // Only the head is sent and no byte of the body follows it, so any reply that arrives was
    // decided from the head alone.
    ASSERT_TRUE(client.send(c.head));
    HttpResponse response;
    ASSERT_TRUE(client.readResponse(response));
    // These 39 bytes are the whole status line, including its CR LF.
    EXPECT_EQ(response.head.substr(0, 39), "HTTP/1.1 413 Request Entity Too Large\r\n");
    EXPECT_EQ(response.body, c.reason);
    std::string rest;
    EXPECT_TRUE(client.waitForClose(rest));
    EXPECT_EQ(rest, "");
  }
  // A refusal made from the head must leave no spooled file behind.
  EXPECT_TRUE(tempFolderEmptied());
}

}  // namespace
}  // namespace sftest

namespace sftest {
namespace {

TEST(RequestReading, ABodyThatCannotBeStoredWholeIsRefused) {
  auto running = startServer<EchoHandler>(1000);
  const std::string body(300000, 'b');
  // The body is 300000 bytes, which is three times the limit, so storing the body fails partway
  // through.
  testsupport::FileSizeLimit limit(100000);  // the body file cannot grow beyond this
  LoopbackClient client(running.port);
  ASSERT_TRUE(client.send("POST /big HTTP/1.1\r\nHost: site.example\r\n" + keyLine() + "Content-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body));
  std::string rest;
  const bool closed = client.waitForClose(rest);
  // The limit is lifted as soon as the connection has ended and before any check, so nothing later
  // in the process runs under it.
  limit.restore();
  EXPECT_TRUE(closed);
  EXPECT_EQ(rest, "");  // no command ran on a part of the body
  EXPECT_TRUE(tempFolderEmptied());
}

}  // namespace
}  // namespace sftest
