// A service whose port another program holds does not end in silence: one
// line on standard error names the port, and it ends with status 1.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/sockets.h"
#include "support/proxy_process.h"
#include "support/sandbox.h"
#include "support/service_process.h"

namespace {

constexpr int kExitLimitMs = 10000;

struct ServiceCase {
  const char* program;
  int offset;  // its port above the services base
};

void PrintTo(const ServiceCase& c, std::ostream* out) { *out << c.program; }

class ServiceListenFailure : public ::testing::TestWithParam<ServiceCase> {};

TEST_P(ServiceListenFailure, ATakenPortIsNamedOnStandardErrorAndEndsWithOne) {
  const ServiceCase& c = GetParam();
  // Picks a services base at which this case's own port is free, so the socket below can take it;
  // for varlumeevent the held port is base plus 3.
  const int base = proxytest::freeServicesBase({c.offset});
  const int port = base + c.offset;
  // The port is bound and listening before the service starts, so the service's own listen on it
  // must fail.
  const platform::Socket taken = platform::tcpSocket();
  ASSERT_TRUE(platform::bindSocket(taken, platform::kLoopbackAddress, port));
  ASSERT_TRUE(platform::listenSocket(taken, 1));

  sandbox::VLSandbox box;
  servicetest::VLServiceProcess service;
  ASSERT_TRUE(service.start(box, c.program, base, 0));
  // Starts at -1 so that a status never written cannot pass the check for 1.
  int status = -1;
  ASSERT_TRUE(service.waitForExit(kExitLimitMs, &status)) << service.output();
  EXPECT_EQ(status, 1);
  const std::string program = c.program;
  EXPECT_NE(service.output().find(program + ": could not listen on 127.0.0.1 port " + std::to_string(port) +
                                  ": another program holds it. " + program + " ends.\n"),
            std::string::npos)
      << service.output();
  // Closed only after the service has ended, so the port stays held for its whole run.
  platform::closeSocket(taken);
}

INSTANTIATE_TEST_SUITE_P(Services, ServiceListenFailure,
                         ::testing::Values(ServiceCase{"varlumefile", 0}, ServiceCase{"varlumeevent", 3}),
                         [](const ::testing::TestParamInfo<ServiceCase>& info) {
                           // Each instance is named by its program, such as
                           // Services/ServiceListenFailure.ATakenPortIsNamedOnStandardErrorAndEndsWithOne/varlumefile.
                           return std::string(info.param.program);
                         });

}  // namespace
