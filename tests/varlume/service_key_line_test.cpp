// The service key line in what leaves the proxy: a page's own key line never
// leaves, in any letter case or spacing, to a service or to the web; the
// proxy's key ends the head of every service request and of nothing else.
#include <gtest/gtest.h>

#include <string>

#include "foundation/service_key.h"
#include "varlume/request_forwarding.h"
#include "varlume/request_intake.h"
#include "support/case_name.h"

namespace {

const std::string kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

struct Forwarded {
  bool accepted = false;
  bool service = false;
  VLForwardTexts texts;
};

Forwarded forward(const std::string& head, const std::string& key) {
  VLRequestHead reader;
  for (char byte : head) {
    if (reader.addByte(byte) != VLRequestHead::kNeedMore) break;
  }
  std::string browserUrl;
  const VLRequestAnalysis analysis = analyseRequest(reader, browserUrl);
  Forwarded result;
  result.accepted = analysis.accepted;
  result.service = analysis.service;
  result.texts = rewriteHeaders(reader, analysis.service, analysis.target.pageHost, analysis.target.port, key);
  return result;
}

// The page's own key lines, as a page's script may add them.
const char* const kPageKeyLines[] = {
    "X-Varlume-Service-Key: forged\r\n",
    "x-varlume-service-key: forged\r\n",
    "X-VARLUME-SERVICE-KEY:forged\r\n",
    "X-Varlume-Service-Key:\t forged \r\n",
    "X-Varlume-Service-Key: " "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\r\n",
};

class PageKeyLine : public ::testing::TestWithParam<const char*> {};

TEST_P(PageKeyLine, NeverLeavesAndOnlyServicesGetTheProxysKey) {
  const std::string pageLine = GetParam();
  const std::string service =
      "GET http://site.example/varlume/file/SCANDIR?Name=a HTTP/1.1\r\nHost: site.example\r\n" + pageLine +
      "Accept: */*\r\n\r\n";
  const Forwarded toService = forward(service, kKey);
  ASSERT_TRUE(toService.accepted && toService.service);
  EXPECT_EQ(toService.texts.origin,
            "GET /SCANDIR?Name=a HTTP/1.1\r\nHost: site.example\r\nAccept: */*\r\n" +
                serviceKeyLine(kKey) + "\r\n");

  const std::string web = "GET http://web.example/page HTTP/1.1\r\nHost: web.example\r\n" + pageLine + "\r\n";
  const Forwarded toWeb = forward(web, kKey);
  ASSERT_TRUE(toWeb.accepted);
  ASSERT_FALSE(toWeb.service);
  EXPECT_EQ(toWeb.texts.origin, "GET /page HTTP/1.1\r\nHost: web.example\r\n\r\n");
  EXPECT_EQ(toWeb.texts.upstream, "GET http://web.example/page HTTP/1.1\r\nHost: web.example\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(Lines, PageKeyLine, ::testing::ValuesIn(kPageKeyLines),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return caseName(info.index, info.param);
                         });

TEST(ProxyKeyLine, GoesWithTheProxysOwnQueriesAndBodiesAndNotWithoutAKey) {
  const std::string query = "GET /varlume/event/getEvent?Path=/a&Event=NOWEB HTTP/1.1\r\nHost: site.example\r\n\r\n";
  EXPECT_EQ(forward(query, kKey).texts.origin,
            "GET /getEvent?Path=/a&Event=NOWEB HTTP/1.1\r\nHost: site.example\r\n" + serviceKeyLine(kKey) + "\r\n");
  const std::string post =
      "POST http://site.example/varlume/file/SAVE HTTP/1.1\r\nHost: site.example\r\nContent-Length: 3\r\n\r\n";
  EXPECT_EQ(forward(post, kKey).texts.origin,
            "POST /SAVE HTTP/1.1\r\nHost: site.example\r\nContent-Length: 3\r\n" + serviceKeyLine(kKey) + "\r\n");
  // A proxy without a key sends none (and its services refuse).
  EXPECT_EQ(forward(query, "").texts.origin, "GET /getEvent?Path=/a&Event=NOWEB HTTP/1.1\r\nHost: site.example\r\n\r\n");
}

}  // namespace
