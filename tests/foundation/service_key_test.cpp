// The service key: which header lines carry it, the services' decision on
// the key lines of a head, and the keys the proxy makes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/service_key.h"

namespace {

// A key of 64 lowercase hex characters, the shape newServiceKey makes, so that cases can cut it
// short, extend it or capitalise it.
const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// expected is the key the service holds, lines are the head's key lines as received, and decision
// is the verdict on them.
struct DecisionCase {
  const char* name;
  std::string expected;
  std::vector<std::string> lines;
  VLServiceKeyDecision decision;
};

class ServiceKeyDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(ServiceKeyDecision, AdmitsOnlyTheExactKeyInEveryKeyLine) {
  const DecisionCase& c = GetParam();
  EXPECT_EQ(serviceKeyDecision(c.expected, c.lines), c.decision);
}

// Uppercases only the bytes a to z, giving the capital form that the TheKeyInCapitals case must
// see refused.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return text;
}

const VLServiceKeyDecision kAdmit = VLServiceKeyDecision::Admit;
const VLServiceKeyDecision kRefuse = VLServiceKeyDecision::Refuse;

// Admission needs a nonempty expected key, at least one key line, and every key line's value, with
// blanks and tabs trimmed, equal to it byte for byte; a single wrong line refuses even beside the
// right one, in either order, and a trailing zero byte or an inner blank also refuses.
const DecisionCase kDecisionCases[] = {
    {"TheKeyLineAsTheProxySendsIt", kKey, {serviceKeyLine(kKey)}, kAdmit},
    {"TheNameInAnyLetterCase", kKey, {"x-varlume-service-key: " + kKey + "\r\n"}, kAdmit},
    {"BlanksAndTabsAroundTheValue", kKey, {"X-Varlume-Service-Key:\t " + kKey + " \t\r\n"}, kAdmit},
    {"TheSameKeyTwice", kKey, {serviceKeyLine(kKey), serviceKeyLine(kKey)}, kAdmit},
    {"NoKeyLine", kKey, {}, kRefuse},
    {"NoKeyToCompareWith", "", {serviceKeyLine(kKey)}, kRefuse},
    {"NoKeyOnEitherSide", "", {serviceKeyLine("")}, kRefuse},
    {"AnEmptyValue", kKey, {serviceKeyLine("")}, kRefuse},
    {"AnotherKey", kKey, {serviceKeyLine(std::string(64, 'a'))}, kRefuse},
    {"TheKeyInCapitals", kKey, {serviceKeyLine(upper(kKey))}, kRefuse},
    {"TheKeyCutShort", kKey, {serviceKeyLine(kKey.substr(0, 63))}, kRefuse},
    {"TheKeyAndOneMore", kKey, {serviceKeyLine(kKey + "0")}, kRefuse},
    {"ABlankInsideTheKey", kKey, {serviceKeyLine(kKey.substr(0, 32) + " " + kKey.substr(32))}, kRefuse},
    {"TheKeyTwiceInOneLine", kKey, {serviceKeyLine(kKey + kKey)}, kRefuse},
    {"AWrongLineBesideTheRightOne", kKey, {serviceKeyLine(kKey), serviceKeyLine("forged")}, kRefuse},
    {"AWrongLineBeforeTheRightOne", kKey, {serviceKeyLine("forged"), serviceKeyLine(kKey)}, kRefuse},
    {"TheKeyWithAZeroByte", kKey, {serviceKeyLine(kKey + std::string(1, '\0'))}, kRefuse},
};

// Each case takes its name field as its test name, so a failure points at it.
INSTANTIATE_TEST_SUITE_P(Cases, ServiceKeyDecision, ::testing::ValuesIn(kDecisionCases),
                         [](const ::testing::TestParamInfo<DecisionCase>& info) {
                           return std::string(info.param.name);
                         });

struct LineCase {
  const char* name;
  const char* line;
  bool keyLine;
};

class ServiceKeyLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ServiceKeyLine, IsTheNameInAnyCaseAndSpacingBeforeTheColon) {
  EXPECT_EQ(isServiceKeyLine(GetParam().line), GetParam().keyLine);
}

// Only the header name before the colon decides: any letter case, with blanks or tabs around it,
// and any value or none; a longer or shorter name, a missing colon, or the name inside another
// header's value does not count.
const LineCase kLineCases[] = {
    {"AsSent", "X-Varlume-Service-Key: k\r\n", true},
    {"LowerCase", "x-varlume-service-key:k", true},
    {"UpperCase", "X-VARLUME-SERVICE-KEY: k\r\n", true},
    {"BlankBeforeTheColon", "X-Varlume-Service-Key : k\r\n", true},
    {"TabBeforeTheName", "\tX-Varlume-Service-Key: k\r\n", true},
    {"NoValue", "X-Varlume-Service-Key:\r\n", true},
    {"NoColon", "X-Varlume-Service-Key k\r\n", false},
    {"ALongerName", "X-Varlume-Service-Keys: k\r\n", false},
    {"AShorterName", "X-Varlume-Service-Ke: k\r\n", false},
    {"TheNameInAValue", "Referer: X-Varlume-Service-Key: k\r\n", false},
    {"AnotherLine", "Host: site.example\r\n", false},
    {"TheNameAlone", "X-Varlume-Service-Key", false},
    {"Empty", "", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ServiceKeyLine, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Out of 100 new keys, each must be 64 lowercase hex digits and the set must end with 100 members,
// so no key repeats.
TEST(ServiceKeys, EachNewKeyIsSixtyFourHexDigitsAndOfItsOwn) {
  std::set<std::string> keys;
  for (int i = 0; i < 100; ++i) {
    const std::string key = newServiceKey();
    ASSERT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 100u);
}

TEST(ServiceKeys, TheFileLivesInTheVarlumeFolderOfTheLocalApplicationData) {
  // serviceKeyFileIn turns forward slashes into backslashes, adds a separator only where none
  // already ends the folder, then appends Varlume\ServiceKey; serviceKeyValue trims the blanks
  // around the value after the colon.
  EXPECT_EQ(serviceKeyFileIn("/home/u/.local/share"), "\\home\\u\\.local\\share\\Varlume\\ServiceKey");
  EXPECT_EQ(serviceKeyFileIn("\\home\\u\\"), "\\home\\u\\Varlume\\ServiceKey");
  EXPECT_EQ(serviceKeyValue(" X-Varlume-Service-Key :  abc \r\n"), "abc");
}

}  // namespace
