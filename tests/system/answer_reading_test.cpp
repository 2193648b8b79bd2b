// The test support's reading of whole answers off a kept connection: where
// an answer ends by its framing, interim heads read past, and an answer
// without a length never taken as ended.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/proxy_process.h"

namespace {

struct EndCase {
  const char* name;
  std::string bytes;
  bool head;               // the answer to a HEAD
  std::size_t end;         // npos: not ended
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n0\r\nT: 1\r\n\r\n";
const std::string kInterim = "HTTP/1.1 100 Continue\r\n\r\n";
const std::string kLowerCase = "HTTP/1.1 200 OK\r\ncontent-length:  2\r\n\r\n";
const std::string kNoContent = "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n";

const EndCase kEndCases[] = {
    {"length body whole", kHead + "helloNEXT", false, kHead.size() + 5},
    {"length body short", kHead + "hel", false, std::string::npos},
    {"head cut", kHead.substr(0, 20), false, std::string::npos},
    {"answer to HEAD ends at its head", kHead + "NEXT", true, kHead.size()},
    {"chunked with trailer", kChunked + "NEXT", false, kChunked.size()},
    {"chunked without its last chunk", kChunked.substr(0, kChunked.size() - 12), false, std::string::npos},
    {"interim head then the answer", kInterim + kHead + "hello", false, kInterim.size() + kHead.size() + 5},
    {"interim head alone", kInterim, false, std::string::npos},
    {"204 has no body", kNoContent + "NEXT", false, kNoContent.size()},
    {"no length runs until the close", "HTTP/1.0 200 OK\r\n\r\nbody", false, std::string::npos},
    {"length in any case", kLowerCase + "okNEXT", false, kLowerCase.size() + 2},
};

class AnswerEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(AnswerEnd, IsFoundByTheAnswersFraming) {
  EXPECT_EQ(proxytest::answerEnd(GetParam().bytes, 0, GetParam().head), GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerEnd, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return caseName(info.index, info.param.name);
                         });

TEST(AnswersFor, EachRequestOfASequenceAndWhetherItIsAHead) {
  const std::string requests = "GET / HTTP/1.1\r\n\r\nPOST /p HTTP/1.1\r\nContent-Length: 19\r\n\r\n"
                               "HEAD / HTTP/1.1\r\n\r\nHEAD /h HTTP/1.1\r\n\r\nGET /g HTTP/1.1\r\n\r\n";
  EXPECT_EQ(proxytest::answersFor(requests), (std::vector<bool>{false, false, true, false}));
}

}  // namespace
