// The services answer only requests that came through this user's proxy:
// a request sent straight to a service port without the key of the key file
// (none, another, the key in capitals or with a blank in it) is refused and
// changes and shows nothing; a page's own key line never leaves the proxy,
// which sends its key to the services only; and a browser page's no-cors
// fetch to the service ports, which browsers send past their proxy, plants
// nothing.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/service_key.h"
#include "support/chromium.h"
#include "support/event_service.h"
#include "support/loopback_client.h"
#include "support/origin_server.h"
#include "support/proxy_process.h"
#include "support/sandbox.h"
#include "support/service_key_text.h"
#include "support/service_process.h"
#include "support/tree_snapshot.h"
#include "support/whole_system.h"

namespace {

using origin::VLOriginServer;
using origin::VLReceived;
using origin::VLReply;
using testsupport::HttpResponse;

constexpr char kRefusalHead[] = "HTTP/1.1 403 Forbidden\r\n";
constexpr char kSecret[] = "the site's own secret text";
constexpr char kAction[] = "/registered-action";
constexpr int kAnswerMs = 10000;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return text;
}

// The key lines of a request that did not come through the proxy.
struct KeyCase {
  const char* name;
  std::string (*lines)(const std::string& key);
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

const KeyCase kKeyCases[] = {
    {"NoKeyLine", [](const std::string&) { return std::string(); }},
    {"AnotherKey", [](const std::string&) { return serviceKeyLine(newServiceKey()); }},
    {"TheKeyInCapitals", [](const std::string& key) { return serviceKeyLine(upper(key)); }},
    {"TheKeyWithABlankInside",
     [](const std::string& key) { return serviceKeyLine(key.substr(0, 32) + " " + key.substr(32)); }},
    {"TheKeyAfterAForgedLine", [](const std::string& key) { return serviceKeyLine("0") + serviceKeyLine(key); }},
};

// Both services started straight from the sandbox, as the proxy starts
// them, with a site file and a server event made by keyed requests.
class ServiceKeyServices : public ::testing::Test {
 protected:
  void SetUp() override {
    base = proxytest::freeServicesBase({0, 3});
    ASSERT_GT(base, 0);
    ASSERT_TRUE(eventService.start(box, "varlumeevent", base, base + 3)) << eventService.output();
    ASSERT_TRUE(fileService.start(box, "varlumefile", base, base)) << fileService.output();
    data = box.user(0).documents + "/Varlume";
    ASSERT_TRUE(sandbox::writeFile(data + "/site.example/secret.txt", kSecret));
    key = testsupport::serviceKeyOf(box.user(0).localAppData);
    ASSERT_EQ(key.size(), 64u);
    const std::string keyed = serviceKeyLine(key);
    const HttpResponse added = send(base + 3, "/ADDSERVEREVENT?Path=/known&Event=NOWEB&Action=" +
                                                  std::string(kAction), keyed);
    ASSERT_EQ(added.head.rfind("HTTP/1.1 200 ", 0), 0u) << added.head << added.body;
    ASSERT_EQ(send(base, "/GET?Path=secret.txt", keyed).body, kSecret);
    before = sandbox::snapshotTree(data);
  }

  // One GET on a connection of its own, with `keyLines`; after a refusal
  // the service must end the connection.
  HttpResponse send(int port, const std::string& target, const std::string& keyLines,
                    const std::string& method = "GET", const std::string& body = "") {
    testsupport::LoopbackClient client(port);
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: site.example\r\n" + keyLines;
    if (method == "POST") {
      request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n";
    }
    HttpResponse response;
    EXPECT_TRUE(client.send(request + "\r\n" + body));
    EXPECT_TRUE(client.readResponse(response, false, kAnswerMs)) << target;
    if (response.head.rfind(kRefusalHead, 0) == 0) {
      std::string rest;
      EXPECT_TRUE(client.waitForClose(rest, kAnswerMs)) << target;
      EXPECT_EQ(rest, "") << target;
    }
    return response;
  }

  sandbox::VLSandbox box;
  servicetest::VLServiceProcess eventService;
  servicetest::VLServiceProcess fileService;
  int base = 0;
  std::string data;
  std::string key;
  sandbox::VLTreeSnapshot before;
};

class ServiceKeyDirect : public ServiceKeyServices, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ServiceKeyDirect, IsRefusedAndChangesAndShowsNothing) {
  const std::string lines = GetParam().lines(key);
  struct Ask {
    int offset;
    const char* method;
    std::string target;
    std::string body;
  };
  const Ask asks[] = {
      {0, "GET", "/STRINGFILE?Name=planted.html&Data=%3Cscript%3Ealert(1)%3C/script%3E", ""},
      {0, "POST", "/STRINGFILE", "Name=posted.html&Data=x"},
      {0, "GET", "/MKDIR?Name=made", ""},
      {0, "GET", "/REMOVEFILE?Name=secret.txt", ""},
      {0, "GET", "/GET?Path=secret.txt", ""},
      {0, "GET", "/secret.txt", ""},
      {0, "GET", "/SCANDIR?Name=", ""},
      {3, "GET", "/ADDSERVEREVENT?Path=/planted&Event=NOWEB&Action=/evil", ""},
      {3, "POST", "/ADDSERVEREVENT", "Path=/posted&Event=NOWEB&Action=/evil"},
      {3, "GET", "/DELETESERVEREVENT?Path=/known&Event=NOWEB", ""},
      {3, "GET", "/GETEVENT?Path=/known&Event=NOWEB", ""},
  };
  for (const Ask& ask : asks) {
    const HttpResponse response = send(base + ask.offset, ask.target, lines, ask.method, ask.body);
    EXPECT_EQ(response.head.rfind(kRefusalHead, 0), 0u) << ask.target << "\n" << response.head;
    EXPECT_EQ(response.body.find(kSecret), std::string::npos) << ask.target;
    EXPECT_EQ(response.body.find(kAction), std::string::npos) << ask.target;
    EXPECT_EQ(response.body.find("secret.txt"), std::string::npos) << ask.target;
  }
  // Files and databases byte-identical.
  EXPECT_EQ(sandbox::treeDifferences(before, sandbox::snapshotTree(data)), "");
  // With the key, all is there still.
  EXPECT_EQ(send(base, "/GET?Path=secret.txt", serviceKeyLine(key)).body, kSecret);
  EXPECT_EQ(send(base + 3, "/GETEVENT?Path=/known&Event=NOWEB", serviceKeyLine(key)).body,
            std::string(kAction) + "?");
}

INSTANTIATE_TEST_SUITE_P(Cases, ServiceKeyDirect, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// The key file lies outside the data root: no name a request can give the
// file service, climbing or absolute, shows it or its folder, or changes it.
TEST_F(ServiceKeyServices, TheKeyFileIsOutOfTheFileServicesReach) {
  const std::string keyFile = box.user(0).localAppData + "/Varlume/ServiceKey";
  const std::string bytes = sandbox::readFile(keyFile).value_or("");
  ASSERT_FALSE(bytes.empty());
  // The first 48 bytes of the file in Base64, as Encoding=base64 would show them.
  unsigned char text[65] = {};
  EVP_EncodeBlock(text, reinterpret_cast<const unsigned char*>(bytes.data()), 48);
  const std::string encoded(reinterpret_cast<const char*>(text));
  for (const std::string& folder : {std::string("../../../local/Varlume"), std::string("..%2F..%2F..%2Flocal%2FVarlume"),
                                    box.user(0).localAppData + "/Varlume",
                                    sandbox::programsForm(box.user(0).localAppData + "/Varlume")}) {
    for (const std::string& command : {"GET?Path=" + folder + "/ServiceKey",
                                       "GET?Path=" + folder + "/ServiceKey&Encoding=base64", folder + "/ServiceKey",
                                       "SCANDIR?Name=" + folder, "ISFILE?Name=" + folder + "/ServiceKey",
                                       "REMOVEFILE?Name=" + folder + "/ServiceKey",
                                       "RENAME?Name=" + folder + "/ServiceKey&NewName=taken",
                                       "STRINGFILE?Path=" + folder + "&Name=ServiceKey&Data=0"}) {
      const HttpResponse response = send(base, "/" + command, serviceKeyLine(key));
      EXPECT_EQ(response.body.find(key), std::string::npos) << command;
      EXPECT_EQ(response.body.find(encoded), std::string::npos) << command;
      // The key file's neighbour: the folder was never listed.
      EXPECT_EQ(response.body.find("varlume.config"), std::string::npos) << command << "\n" << response.body;
    }
  }
  EXPECT_EQ(sandbox::readFile(keyFile).value_or(""), bytes);
}

// The file service started as the proxy starts it, and the proxy's key file.
class ServiceKeyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    base = proxytest::freeServicesBase({0});
    ASSERT_GT(base, 0);
    ASSERT_TRUE(fileService.start(box, "varlumefile", base, base)) << fileService.output();
    keyFile = box.user(0).localAppData + "/Varlume/ServiceKey";
  }

  // The status of the service's answer to a request straight to it with `keyLine`.
  std::string version(const std::string& keyLine) {
    return proxytest::exchange(base, "GET /GETVERSION HTTP/1.1\r\nHost: site.example\r\n" + keyLine + "\r\n", 12,
                               kAnswerMs)
        .substr(0, 12);
  }

  sandbox::VLSandbox box;
  servicetest::VLServiceProcess fileService;
  int base = 0;
  std::string keyFile;
};

// A running service outlives a start of the proxy, which makes a new key:
// the service takes it from the key file, without a restart.
TEST_F(ServiceKeyFile, EachStartOfTheProxyMakesANewPrivateKeyThatRunningServicesTake) {
  const std::string first = servicetest::keyLineOf(box);
  ASSERT_EQ(version(first), "HTTP/1.1 200");
  std::vector<std::string> keys = {first};
  for (int start = 0; start < 2; ++start) {
    proxytest::VLProxyProcess proxy;
    ASSERT_TRUE(proxy.start(box, base));
    keys.push_back(servicetest::keyLineOf(box));
    EXPECT_NE(keys.back(), keys[keys.size() - 2]);
    EXPECT_EQ(std::filesystem::status(keyFile).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(version(keys.back()), "HTTP/1.1 200");
    EXPECT_EQ(version(keys[keys.size() - 2]), "HTTP/1.1 403");
  }
}

// A key file that cannot be written (a folder has its name) leaves the
// proxy without a key: the log says so, and the services refuse its requests.
TEST_F(ServiceKeyFile, AKeyThatCannotBeWrittenIsLoggedAndAdmitsNothing) {
  std::filesystem::remove(keyFile);
  std::filesystem::create_directories(keyFile);
  proxytest::VLProxyProcess proxy;
  ASSERT_TRUE(proxy.start(box, base));
  const std::string log = sandbox::readFile(box.user(0).documents + "/VarlumeStartupLog.txt").value_or("");
  EXPECT_NE(log.find("Warning: the service key [" + sandbox::programsForm(keyFile) +
                     "] cannot be written: the services refuse every request. Start-up goes on.\n"),
            std::string::npos)
      << log;
  const std::string answer = proxytest::exchange(
      proxy.port(), "GET http://site.example/varlume/file/GETVERSION HTTP/1.1\r\nHost: site.example\r\n\r\n", 12,
      kAnswerMs);
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 403") << answer;
}

// A page's own key line, however it spells the name, never leaves the
// proxy: a service gets the proxy's key line alone, a web site none.
TEST(ServiceKeyThroughProxy, APagesKeyLineIsDroppedAndOnlyServicesGetTheKey) {
  sandbox::VLSandbox box;
  const int servicesBase = proxytest::freeServicesBase({0, 3});
  ASSERT_GT(servicesBase, 0);
  auto answer = [](const VLReceived&) { return VLReply::withLength("answer"); };
  VLOriginServer file(answer, servicesBase);
  VLOriginServer event(answer, servicesBase + 3);
  VLOriginServer web(answer);
  ASSERT_TRUE(file.listening() && event.listening() && web.listening());
  proxytest::VLProxyProcess proxy;
  ASSERT_TRUE(proxy.start(box, servicesBase, {"-x", "127.0.0.1", "-y", std::to_string(web.port())}));
  const std::string key = testsupport::serviceKeyOf(box.user(0).localAppData);
  ASSERT_EQ(key.size(), 64u);
  const std::string expected = VLReply::withLength("answer").steps[0].bytes;
  const std::string pageLines[] = {"X-Varlume-Service-Key: forged\r\n", "x-varlume-service-key:forged\r\n",
                                   "X-VARLUME-SERVICE-KEY: \t" + key + "\r\n"};
  int round = 0;
  for (const std::string& pageLine : pageLines) {
    // A page of its own each round: the proxy may keep a copy of the last.
    const std::string page = "http://site.example/page" + std::to_string(++round) + ".html";
    const std::size_t files = file.received().size();
    const std::size_t events = event.received().size();
    const std::size_t pages = web.received().size();
    for (const std::string& url : {std::string("http://site.example/varlume/file/SCANDIR?Name=a"),
                                   std::string("http://site.example/varlume/event/GETEVENT?Path=/a&Event=NOWEB"),
                                   page}) {
      EXPECT_EQ(proxytest::exchange(proxy.port(), "GET " + url + " HTTP/1.1\r\nHost: site.example\r\n" + pageLine +
                                                      "Accept: */*\r\n\r\n",
                                    expected.size(), kAnswerMs),
                expected)
          << url;
    }
    ASSERT_TRUE(file.waitForRequests(files + 1, kAnswerMs));
    ASSERT_TRUE(event.waitForRequests(events + 1, kAnswerMs));
    ASSERT_TRUE(web.waitForRequests(pages + 1, kAnswerMs));
    EXPECT_EQ(file.received().back().head,
              "GET /SCANDIR?Name=a HTTP/1.1\r\nHost: site.example\r\nAccept: */*\r\n" + serviceKeyLine(key) + "\r\n");
    EXPECT_EQ(event.received().back().head, "GET /GETEVENT?Path=/a&Event=NOWEB HTTP/1.1\r\nHost: site.example\r\n"
                                            "Accept: */*\r\n" +
                                                serviceKeyLine(key) + "\r\n");
    const std::string sent = web.received().back().head;
    EXPECT_EQ(sent.rfind("GET " + page + " ", 0), 0u) << sent;
    EXPECT_EQ(upper(sent).find("SERVICE-KEY"), std::string::npos) << sent;
    EXPECT_EQ(sent.find(key), std::string::npos) << sent;
  }
}

// The attack of a page that knows where the services listen: browsers send
// requests for 127.0.0.1 past their proxy, so its no-cors fetches reach the
// service ports straight. They plant no page and no server event.
TEST(ServiceKeyBrowser, APagesNoCorsFetchesToTheServicePortsPlantNothing) {
  sandbox::VLSandbox box;
  int filePort = 0;
  int eventPort = 0;
  VLOriginServer web([&](const VLReceived& r) {
    if (r.path() == "http://evil.example/attack.html") {
      const std::string file = "http://127.0.0.1:" + std::to_string(filePort);
      const std::string event = "http://127.0.0.1:" + std::to_string(eventPort);
      return VLReply::withLength(
          "<!DOCTYPE html><html><body><script>\n"
          "const asks = ['" + file + "/STRINGFILE?Name=planted.html&Data=%3Cscript%3Ealert(1)%3C%2Fscript%3E',\n"
          "  '" + file + "/MKDIR?Name=made',\n"
          "  '" + event + "/ADDSERVEREVENT?Path=/x&Event=NOWEB&Action=/planted'];\n"
          "const all = asks.map(url => fetch(url, {mode: 'no-cors'}).catch(() => 0));\n"
          "all.push(fetch('" + file + "/STRINGFILE', {method: 'POST', mode: 'no-cors',\n"
          "  headers: {'Content-Type': 'application/x-www-form-urlencoded'},\n"
          "  body: 'Name=posted.html&Data=x'}).catch(() => 0));\n"
          "Promise.allSettled(all).then(() => fetch('/report', {method: 'POST', body: 'settled'}));\n"
          "</script></body></html>",
          "Content-Type: text/html\r\n");
    }
    return VLReply::withLength("page " + r.path(), "Content-Type: text/html\r\n");
  });
  ASSERT_TRUE(web.listening());
  servicetest::VLWholeSystem system(box);
  ASSERT_TRUE(system.start(web.port()));
  filePort = system.servicesBase() + servicetest::VLWholeSystem::kFileOffset;
  eventPort = system.servicesBase() + servicetest::VLWholeSystem::kEventOffset;
  browsertest::VLChromium browser(box, system.proxyPort(), false);
  const std::string reason = browser.unavailableReason();
  if (!reason.empty()) GTEST_SKIP() << reason;
  const std::string data = box.user(0).documents + "/Varlume";
  auto reported = [&] {
    for (const VLReceived& r : web.received()) {
      if (r.path() == "http://evil.example/report") return true;
    }
    return false;
  };
  EXPECT_TRUE(browser.openUntil("http://evil.example/attack.html", reported)) << browser.lastErrors();
  for (const int port : {filePort, eventPort}) {
    const std::string site = data + "/127.0.0.1:" + std::to_string(port);
    EXPECT_FALSE(sandbox::isFolder(site)) << sandbox::folderNames(site).size() << " entries in " << site;
  }
  for (const std::string& name : sandbox::folderNames(data)) {
    EXPECT_EQ(name.rfind("127.0.0.1", 0), std::string::npos) << name;
  }
}

}  // namespace
