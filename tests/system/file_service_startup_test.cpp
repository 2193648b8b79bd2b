// varlumefile's start: without a configuration it ends quietly, a bad option
// shows the usage text, "p N d DIR/" listens on N with homes under DIR/, and
// a port outside 1 to 65535 ends it with one line and status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/loopback_client.h"
#include "support/proxy_process.h"
#include "support/sandbox.h"
#include "support/service_process.h"

namespace {

// Upper bound, in milliseconds, on how long each test waits for the service to end on its own.
constexpr int kExitLimitMs = 10000;

// Usage text the service must print exactly: it starts with a blank line and embeds the sandbox
// user's Documents folder as the default storage path.
std::string usageText(const std::string& documents) {
  return "\nvarlumeimage.exe: varlumefile 1.0.0, 2006-08-24\nusage: varlumeimage.exe\n"
         "-p port        - the port on which to listen, default 45000\n"
         "-d path        - the full path to local varlume storage, default " +
         documents +
         "\n-l             - increase the loglevel, default is 0\n"
         "-h             - display this usage help\n";
}

// No varlume.config is written here, so the service must end with status 0, print nothing and
// never bind the port.
TEST(FileServiceStart, WithoutAConfigurationItEndsQuietly) {
  sandbox::VLSandbox box;
  const int port = proxytest::freeServicesBase({0});
  servicetest::VLServiceProcess service;
  ASSERT_TRUE(service.start(box, "varlumefile", port, 0, {}, false));
  int status = -1;
  ASSERT_TRUE(service.waitForExit(kExitLimitMs, &status));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(service.output(), "");
  EXPECT_FALSE(servicetest::isListening(port));
}

// The dashed "-p 1" counts as a bad option here, like "-x" and "-h"; each must print the usage,
// end with status 1 and leave the port unbound.
TEST(FileServiceStart, ABadOptionShowsTheUsageAndEndsWithOne) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-p", "1"}, std::vector<std::string>{"-x"}, std::vector<std::string>{"-h"}}) {
    // Each case gets a fresh sandbox and a freshly probed port.
    sandbox::VLSandbox box;
    const int port = proxytest::freeServicesBase({0});
    servicetest::VLServiceProcess service;
    ASSERT_TRUE(service.start(box, "varlumefile", port, 0, arguments));
    int status = -1;
    ASSERT_TRUE(service.waitForExit(kExitLimitMs, &status)) << arguments[0];
    EXPECT_EQ(status, 1) << arguments[0];
    EXPECT_EQ(service.output(), usageText(box.user(0).documents)) << arguments[0];
    EXPECT_FALSE(servicetest::isListening(port));
  }
}

// The dashless options set the port to ports[1] and the data root to "elsewhere/"; ports[0],
// passed as the base, must then stay unbound.
TEST(FileServiceStart, PortAndDataRootOptionsWithoutDashes) {
  sandbox::VLSandbox box;
  const std::vector<int> ports = sandbox::freeLoopbackPorts(2);
  const std::string root = box.makeFolder("elsewhere");
  servicetest::VLServiceProcess service;
  ASSERT_TRUE(service.start(box, "varlumefile", ports[0], ports[1],
                            {"-l", "p", std::to_string(ports[1]), "d", root + "/"}))
      << service.output();
  EXPECT_FALSE(servicetest::isListening(ports[0]));
  testsupport::LoopbackClient client(ports[1]);
  // The MKDIR request proves which root is in use: the folder appears under root/site.example and
  // not under the default Documents/Varlume.
  ASSERT_TRUE(client.send("GET /MKDIR?Name=made HTTP/1.1\r\nHost: site.example\r\n" +
                          servicetest::keyLineOf(box) + "\r\n"));
  testsupport::HttpResponse response;
  ASSERT_TRUE(client.readResponse(response));
  EXPECT_TRUE(sandbox::isFolder(root + "/site.example/made"));
  EXPECT_FALSE(sandbox::isFolder(box.user(0).documents + "/Varlume/site.example"));
}

}  // namespace

namespace {

// Each case writes its own varlume.config and passes port 0, so the port comes only from the
// configuration or the "p" option. The service must end with status 1 after printing exactly one
// line that names that source and the 1 to 65535 range.
TEST(FileServiceStart, APortOutsideOneTo65535IsReportedAndEndsWithOne) {
  const struct {
    const char* what;
    std::string configuration;
    std::vector<std::string> arguments;
    // Expected phrase in the error line, naming where the rejected port came from.
    std::string origin;  // where the line says the port came from
  } cases[] = {
      {"no services key", "varlume=8080&proxyport=0&proxyhost=\r\n", {}, "names varlumeservices="},
      {"a base without digits", "varlumeservices=none&range=500", {}, "names varlumeservices=none,"},
      {"a base beyond the last port", "varlumeservices=65536&range=500", {}, "names varlumeservices=65536,"},
      {"the option p 0", "varlumeservices=45000&range=500", {"p", "0"}, "the option p 0,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sandbox::VLSandbox box;
    const std::string config = box.user(0).localAppData + "/Varlume/varlume.config";
    ASSERT_TRUE(sandbox::writeFile(config, c.configuration));
    servicetest::VLServiceProcess service;
    ASSERT_TRUE(service.start(box, "varlumefile", 0, 0, c.arguments, false));
    int status = -1;
    ASSERT_TRUE(service.waitForExit(kExitLimitMs, &status)) << service.output();
    EXPECT_EQ(status, 1);
    const std::string output = service.output();
    // Exactly one newline means the report is a single line.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_NE(output.find(c.origin), std::string::npos) << output;
    EXPECT_NE(output.find("; a port must be 1 to 65535.\n"), std::string::npos) << output;
  }
}

}  // namespace
