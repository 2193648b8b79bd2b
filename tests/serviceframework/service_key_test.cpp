// The key check of the services over real loopback connections: a request
// whose head does not carry the key of the key file is answered 403 before
// any of its body is read, and the connection ends; the key file is read
// again when it changes, and no key file, a link in its place or one inside
// the data root admits nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "foundation/service_key.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "serviceframework/service_settings.h"
#include "support/case_name.h"
#include "support/service_key_text.h"
#include "test_service.h"

namespace sftest {
namespace {

namespace fs = std::filesystem;

constexpr char kRefusalHead[] = "HTTP/1.1 403 Forbidden\r\n";

std::string keyFile() { return platform::toSystemPath(serviceKeyFile()); }
std::string localAppData() { return fs::path(keyFile()).parent_path().parent_path().string(); }
std::string currentKey() { return testsupport::serviceKeyOf(localAppData()); }

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return text;
}

class ServiceKeyCheck : public ::testing::Test {
 protected:
  void TearDown() override {
    // Whatever a test did to the key file, the next one finds a key.
    std::error_code ignored;
    fs::remove(keyFile(), ignored);
    ASSERT_TRUE(testsupport::writeServiceKey(localAppData()));
  }

  // A POST whose head announces a body far larger than what is sent: a
  // service that waited for the body would not answer at all.
  static std::string postHead(const std::string& keyLines) {
    return "POST /form HTTP/1.1\r\nHost: site.example\r\n" + keyLines + "Content-Length: 10000000\r\n\r\n";
  }

  // True when the request gets the refusal and the connection then ends.
  bool refused(const std::string& request) {
    LoopbackClient client(running.port);
    HttpResponse response;
    if (!client.send(request) || !client.readResponse(response)) return false;
    EXPECT_EQ(response.head.rfind(kRefusalHead, 0), 0u) << response.head;
    std::string rest;
    EXPECT_TRUE(client.waitForClose(rest));
    EXPECT_EQ(rest, "");
    return response.head.rfind(kRefusalHead, 0) == 0;
  }

  bool answered(const std::string& request) {
    LoopbackClient client(running.port);
    HttpResponse response;
    return client.send(request) && client.readResponse(response) &&
           response.head.rfind("HTTP/1.1 200 ", 0) == 0;
  }

  RunningServer<EchoHandler> running = startServer<EchoHandler>(1000);
};

struct KeyLinesCase {
  const char* name;
  std::string (*lines)(const std::string& key);
};

class KeyLines : public ServiceKeyCheck, public ::testing::WithParamInterface<KeyLinesCase> {};

TEST_P(KeyLines, WithoutTheRightKeyTheHeadIsRefusedBeforeItsBody) {
  const std::string lines = GetParam().lines(currentKey());
  EXPECT_TRUE(refused(postHead(lines)));
  EXPECT_TRUE(refused("GET /x HTTP/1.1\r\nHost: site.example\r\n" + lines + "\r\n"));
  EXPECT_TRUE(tempFolderEmptied());
  // The right key in the same head is answered.
  EXPECT_TRUE(answered(simpleGet("/x")));
}

void PrintTo(const KeyLinesCase& c, std::ostream* os) { *os << c.name; }

const KeyLinesCase kKeyLinesCases[] = {
    {"NoKeyLine", [](const std::string&) { return std::string(); }},
    {"AnotherKey", [](const std::string&) { return serviceKeyLine(newServiceKey()); }},
    {"AnEmptyKey", [](const std::string&) { return serviceKeyLine(""); }},
    {"TheKeyInCapitals", [](const std::string& key) { return serviceKeyLine(upper(key)); }},
    {"TheKeyWithABlankInside",
     [](const std::string& key) { return serviceKeyLine(key.substr(0, 10) + " " + key.substr(10)); }},
    {"TheKeyCutShort", [](const std::string& key) { return serviceKeyLine(key.substr(0, key.size() - 1)); }},
    {"TheKeyAndMore", [](const std::string& key) { return serviceKeyLine(key + "00"); }},
    {"AForgedLineBesideTheKey",
     [](const std::string& key) { return serviceKeyLine(key) + serviceKeyLine("forged"); }},
    {"TheKeyUnderAnotherName", [](const std::string& key) { return "X-Varlume-Key: " + key + "\r\n"; }},
};

INSTANTIATE_TEST_SUITE_P(Cases, KeyLines, ::testing::ValuesIn(kKeyLinesCases),
                         [](const ::testing::TestParamInfo<KeyLinesCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ServiceKeyCheck, TheKeyLineIsANameInAnyLetterCase) {
  EXPECT_TRUE(answered("GET /x HTTP/1.1\r\nHost: site.example\r\nx-varlume-service-key:  " + currentKey() +
                       " \r\n\r\n"));
}

TEST_F(ServiceKeyCheck, ANewKeyFileIsReadWithoutARestart) {
  const std::string old = keyLine();
  ASSERT_TRUE(answered(simpleGet("/x")));
  ASSERT_TRUE(testsupport::writeServiceKey(localAppData()));  // the proxy started again
  ASSERT_NE(keyLine(), old);
  EXPECT_TRUE(refused(testsupport::withKeyLine("GET /x HTTP/1.1\r\n\r\n", old)));
  EXPECT_TRUE(answered(simpleGet("/x")));
  // The same bytes written again are still another file.
  const std::string key = currentKey();
  ASSERT_TRUE(platform::writePrivateFileAtomic(serviceKeyFile(), "forged\n"));
  EXPECT_TRUE(refused(testsupport::withKeyLine("GET /x HTTP/1.1\r\n\r\n", serviceKeyLine(key))));
  ASSERT_TRUE(platform::writePrivateFileAtomic(serviceKeyFile(), key + "\n"));
  EXPECT_TRUE(answered(testsupport::withKeyLine("GET /x HTTP/1.1\r\n\r\n", serviceKeyLine(key))));
}

TEST_F(ServiceKeyCheck, NoKeyFileALinkOrAnEmptyOneAdmitsNothing) {
  const std::string line = keyLine();
  const std::string request = testsupport::withKeyLine("GET /x HTTP/1.1\r\n\r\n", line);
  ASSERT_TRUE(answered(request));
  const std::string key = currentKey();
  fs::remove(keyFile());
  EXPECT_TRUE(refused(request));

  // A link to a file that holds the key.
  const std::string elsewhere = localAppData() + "/elsewhere";
  ASSERT_TRUE(platform::writePrivateFileAtomic(platform::fromSystemPath(elsewhere), key + "\n"));
  fs::create_symlink(elsewhere, keyFile());
  EXPECT_TRUE(refused(request));
  fs::remove(keyFile());
  fs::remove(elsewhere);

  ASSERT_TRUE(platform::writePrivateFileAtomic(serviceKeyFile(), "\n"));
  EXPECT_TRUE(refused(testsupport::withKeyLine("GET /x HTTP/1.1\r\n\r\n", serviceKeyLine(""))));
  ASSERT_TRUE(platform::writePrivateFileAtomic(serviceKeyFile(), key + "\n"));
  EXPECT_TRUE(answered(request));
}

TEST_F(ServiceKeyCheck, AKeyFileInsideTheDataRootAdmitsNothing) {
  const std::string request = simpleGet("/x");
  ASSERT_TRUE(answered(request));
  const std::string dataRoot = storageRoot;
  // A data root that holds the key file: the file service could show it.
  storageRoot = platform::fromSystemPath(localAppData()) + "\\";
  const bool refusedInside = refused(request);
  storageRoot = dataRoot;
  EXPECT_TRUE(refusedInside);
  EXPECT_TRUE(answered(request));
}

}  // namespace
}  // namespace sftest
