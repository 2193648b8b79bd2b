// Whether a browser connection is kept for its next request: only one that
// went quiet with its answers delivered whole, when nothing says it must
// close; and which request heads say so.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/case_name.h"
#include "varlume/browser_keep.h"
#include "varlume/request_intake.h"

namespace {

// One change made to a quiet connection end, and whether the connection is then still kept.
struct EndCase {
  const char* name;
  void (*change)(VLConnectionEnd& end);  // from a quiet end that is kept
  bool kept;
};

// Lets gtest print a failing case by its description.
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

// After the first case, each case sets one field, so each field is shown to block the keep on its
// own.
const EndCase kEndCases[] = {
    {"quiet with every answer delivered", [](VLConnectionEnd&) {}, true},
    {"browser gone or a failed wait", [](VLConnectionEnd& e) { e.quiet = false; }, false},
    {"browser stopped reading", [](VLConnectionEnd& e) { e.readerStalled = true; }, false},
    {"browser ended its sending side", [](VLConnectionEnd& e) { e.inputEnded = true; }, false},
    {"a request asked for the close", [](VLConnectionEnd& e) { e.closeAsked = true; }, false},
    {"an answer ended by the close or cut", [](VLConnectionEnd& e) { e.socketGivenUp = true; }, false},
    {"the proxy stops", [](VLConnectionEnd& e) { e.stopping = true; }, false},
    {"the delivery has not left", [](VLConnectionEnd& e) { e.deliveryRunning = true; }, false},
    {"bytes read and not handled", [](VLConnectionEnd& e) { e.bytesUnread = true; }, false},
};

class ConnectionEnd : public ::testing::TestWithParam<EndCase> {};

// The first case's empty change shows this baseline of a quiet end with nothing else set is kept.
TEST_P(ConnectionEnd, IsKeptOnlyWhenQuietAndNothingAsksForTheClose) {
  VLConnectionEnd end;
  end.quiet = true;
  GetParam().change(end);
  EXPECT_EQ(keepsBrowserConnection(end), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Ends, ConnectionEnd, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return caseName(info.index, info.param.name);
                         });

// A complete request head, and whether asksToClose must report that it asks for the close.
struct CloseCase {
  const char* head;
  bool close;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.head; }

// The cases show that the header name and its tokens match in any case, that close may be one
// token of a list, and that Proxy-Connection counts. They also show that "closed", X-Connection
// and a Cookie value holding "Connection: close" do not count. An HTTP/1.0 request closes unless
// it asks to keep the connection, and a close token still wins over keep-alive.
const CloseCase kCloseCases[] = {
    {"GET http://a.example/ HTTP/1.1\r\nHost: a.example\r\n\r\n", false},
    {"GET http://a.example/ HTTP/1.1\r\nHost: a.example\r\nConnection: close\r\n\r\n", true},
    {"GET http://a.example/ HTTP/1.1\r\nconnection:CLOSE\r\n\r\n", true},
    {"GET http://a.example/ HTTP/1.1\r\nConnection: TE, close\r\n\r\n", true},
    {"GET http://a.example/ HTTP/1.1\r\nProxy-Connection: close\r\n\r\n", true},
    {"GET http://a.example/ HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", false},
    {"GET http://a.example/ HTTP/1.1\r\nConnection: closed\r\n\r\n", false},
    {"GET http://a.example/ HTTP/1.1\r\nX-Connection: close\r\n\r\n", false},
    {"GET http://a.example/ HTTP/1.1\r\nCookie: Connection: close\r\n\r\n", false},
    {"GET http://a.example/ HTTP/1.0\r\nHost: a.example\r\n\r\n", true},
    {"GET http://a.example/ HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n\r\n", false},
    {"GET http://a.example/ HTTP/1.0\r\nConnection: keep-alive, close\r\n\r\n", true},
};

class RequestHeadClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(RequestHeadClose, AsksForTheCloseByItsConnectionLinesAndVersion) {
  VLRequestHead head;
  VLRequestHead::Status status = VLRequestHead::kNeedMore;
  // The head is fed one byte at a time, the way it arrives; only the status after the last byte is
  // checked.
  for (const char byte : std::string(GetParam().head)) status = head.addByte(byte);
  // ASSERT stops the case here, so asksToClose is never asked about an incomplete head.
  ASSERT_EQ(status, VLRequestHead::kComplete);
  EXPECT_EQ(asksToClose(head), GetParam().close);
}

INSTANTIATE_TEST_SUITE_P(Heads, RequestHeadClose, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                           return caseName(info.index, info.param.head, 64);
                         });

}  // namespace
