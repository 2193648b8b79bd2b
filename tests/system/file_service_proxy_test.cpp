// The real varlume and varlumefile in one sandbox: a page's /varlume/file/
// URLs reach the file service and its replies arrive byte-identical; a page
// host that climbs out of its folder through escapes touches nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file_service_fixture.h"
#include "support/loopback_client.h"
#include "support/proxy_process.h"
#include "support/sandbox.h"
#include "support/service_process.h"

namespace {

namespace fs = std::filesystem;

// Fixture that runs the proxy and the varlumefile service in one sandbox: the service listens on
// the services base port itself, and the proxy is given that same base so that its /varlume/file/
// requests reach the service.
class FileThroughProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    // Asks for a services base whose offset 0 is a free port; a value of 0 or below means none was
    // found, and the test stops there.
    base = proxytest::freeServicesBase({0});
    ASSERT_GT(base, 0);
    // The proxy starts first and learns the base, so requests sent to it can be forwarded to the
    // service started on the next line.
    ASSERT_TRUE(proxy.start(box, base));
    ASSERT_TRUE(service.start(box, "varlumefile", base, base, {}, false)) << service.output();
    // Root under which the service keeps one folder per host: site.example's "docs" is data +
    // "/site.example/docs".
    data = box.user(0).documents + "/Varlume";
  }

  // The service's own port gets the key line, as the proxy sends it.
  testsupport::HttpResponse through(int port, const std::string& target, const std::string& host) {
    testsupport::LoopbackClient client(port);
    // Only direct requests to the service carry the key line. Requests to the proxy go without it,
    // so they succeed only if the proxy adds the key itself.
    const std::string key = port == base ? servicetest::keyLineOf(box) : std::string();
    EXPECT_TRUE(client.send("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + key + "\r\n"));
    testsupport::HttpResponse response;
    // Each reply may take up to 20 seconds; on failure the target is printed to name the request.
    EXPECT_TRUE(client.readResponse(response, false, 20000)) << target;
    return response;
  }

  sandbox::VLSandbox box;
  proxytest::VLProxyProcess proxy;
  servicetest::VLServiceProcess service;
  int base = 0;
  std::string data;
};

TEST_F(FileThroughProxy, ListingsAndFilesArriveByteIdentical) {
  std::string bytes(300000, '\0');
  // 300,000 bytes of (i*13+5) truncated to a char, which covers every byte value, NUL, CR and LF
  // included, so any rewriting of the body would break equality.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + 5);
  ASSERT_TRUE(sandbox::writeFile(data + "/site.example/docs/file.bin", bytes));
  // The "&" in this name checks that the listing escapes it, as the next assertion expects.
  ASSERT_TRUE(sandbox::writeFile(data + "/site.example/docs/a&b.txt", "amp"));

  const testsupport::HttpResponse direct = through(base, "/SCANDIR?Name=docs", "site.example");
  ASSERT_NE(direct.body.find("<Name>a&amp;b.txt</Name>"), std::string::npos) << direct.body;
  const testsupport::HttpResponse listed =
      through(proxy.port(), "http://site.example/varlume/file/SCANDIR?Name=docs", "site.example");
  // The direct reply is the baseline: the proxied listing must equal it byte for byte.
  EXPECT_EQ(listed.body, direct.body);
  const testsupport::HttpResponse file =
      through(proxy.port(), "http://site.example/varlume/file/GET?Path=docs/file.bin", "site.example");
  EXPECT_EQ(file.body, bytes);
  const testsupport::HttpResponse fallback =
      through(proxy.port(), "http://site.example/varlume/file/docs/file.bin", "site.example");
  EXPECT_EQ(fallback.body, bytes);
}

TEST_F(FileThroughProxy, APageHostThatClimbsOutTouchesNothing) {
  // Canaries at four levels: Documents, the home folder, a sibling host's folder, and the data
  // root itself.
  const std::string canaries[] = {box.user(0).documents + "/canary.txt", box.user(0).home + "/canary.txt",
                                  data + "/other.example/canary.txt", data + "/canary.txt"};
  for (const std::string& canary : canaries) ASSERT_TRUE(sandbox::writeFile(canary, "canary"));
  // Each target hides "../" as %2F or %2E escapes, either in the path before /varlume/file/ or in
  // a Name or Path value, aiming at a canary's folder or above it.
  const std::string targets[] = {
      "http://evil.example/x%2F..%2F..%2F/varlume/file/REMOVEDIRECTORY?Name=",
      "http://evil.example/x%2F..%2F..%2Fother.example/varlume/file/REMOVEFILE?Name=canary.txt",
      "http://evil.example/x%2F..%2Fother.example/varlume/file/GET?Path=canary.txt",
      "http://evil.example/x%2F..%2F..%2F..%2F/varlume/file/REMOVEFILE?Name=canary.txt",
      "http://evil.example/%2E%2E/varlume/file/REMOVEDIRECTORY?Name=",
      "http://evil.example/varlume/file/REMOVEFILE?Name=%2E%2E/%2E%2E/canary.txt",
      "http://evil.example/varlume/file/REMOVEDIRECTORY?Name=..%2F..%2F",
  };
  for (const std::string& target : targets) {
    testsupport::LoopbackClient client(proxy.port());
    ASSERT_TRUE(client.send("GET " + target + " HTTP/1.1\r\nHost: evil.example\r\n\r\n"));
    testsupport::HttpResponse response;
    // Whether the read succeeds is not checked, since a refusal may end the connection; only
    // leaked canary text in the body counts.
    client.readResponse(response, false, 20000);
    EXPECT_EQ(response.body.find("canary"), std::string::npos) << target;
  }
  for (const std::string& canary : canaries) {
    // A deleted canary reads as "<gone>" and fails this comparison.
    EXPECT_EQ(sandbox::readFile(canary).value_or("<gone>"), "canary") << canary;
  }
  // Catches the REMOVEDIRECTORY targets with an empty Name that climb to the data root.
  EXPECT_TRUE(fs::is_directory(data));
}

}  // namespace
