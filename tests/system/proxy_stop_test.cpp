// How varlume and its services end and start again: a stop signal to
// varlume (SIGTERM, SIGINT, SIGHUP) ends the services it began and then
// varlume itself, with status 0; a start that finds this user's services
// running says so and uses them; a service that does not answer as this
// user's after a start is named, with its port, in the log and on standard
// error.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/other_user.h"
#include "support/proxy_process.h"
#include "support/sandbox.h"
#include "support/service_copies.h"
#include "support/service_process.h"

namespace {

using sandbox::VLChildProgram;

const std::string kProgram = VARLUME_PROGRAM_DIR "/varlume";
constexpr int kLimitMs = 30000;
constexpr int kFileOffset = 0;
constexpr int kEventOffset = 3;

class ProxyStop : public ::testing::Test {
 protected:
  ProxyStop() : work(box.makeFolder("work")) {
    base = proxytest::freeServicesBase({0, 1, 2, 3});
    port = sandbox::freeLoopbackPorts(1).at(0);
  }

  std::string logPath() { return box.user(0).documents + "/VarlumeStartupLog.txt"; }
  std::string outputPath(int start) { return box.root() + "/output" + std::to_string(start) + ".txt"; }

  // Starts varlume for user 0 on `port` with services at `base`; true once
  // its log shows the complete configuration.
  bool startProxy(VLChildProgram& proxy, int start) {
    const std::string configuration = "varlume=" + std::to_string(port) +
                                      "&proxyport=0&proxyhost=&varlumeservices=" + std::to_string(base) +
                                      "&varlumeinternal=" +
                                      std::to_string(sandbox::freeLoopbackPorts(1).at(0)) + "&range=1\r\n";
    if (!sandbox::writeFile(box.user(0).localAppData + "/Varlume/varlume.config", configuration)) return false;
    std::filesystem::remove(logPath());
    if (!proxy.start(kProgram, {}, work, box.environment(0), outputPath(start))) return false;
    return sandbox::waitUntil([&] {
      auto log = sandbox::readFile(logPath());
      return !proxy.running() || (log && log->find("\n  Temp Path:") != std::string::npos);
    }, kLimitMs) && proxy.running();
  }

  bool servicesListen() {
    return servicetest::isListening(base + kFileOffset) && servicetest::isListening(base + kEventOffset);
  }
  bool servicesGone() {
    return !services.anyRunning() && !servicetest::isListening(base + kFileOffset) &&
           !servicetest::isListening(base + kEventOffset);
  }
  std::string where(int offset) { return "127.0.0.1 port " + std::to_string(base + offset); }

  sandbox::VLSandbox box;
  std::string work;
  servicetest::VLServiceCopies services;
  int base = 0;
  int port = 0;
};

struct StopSignal {
  const char* name;
  int number;
};

void PrintTo(const StopSignal& s, std::ostream* out) { *out << s.name; }

class ProxyStopSignal : public ProxyStop, public ::testing::WithParamInterface<StopSignal> {};

TEST_P(ProxyStopSignal, EndsTheServicesItBeganThenItselfWithZero) {
  ASSERT_TRUE(services.copy(box, {"varlumefile", "varlumeevent"}));
  VLChildProgram proxy;
  ASSERT_TRUE(startProxy(proxy, 0)) << sandbox::readFile(outputPath(0)).value_or("");
  ASSERT_TRUE(servicesListen());

  ASSERT_EQ(::kill(proxy.pid(), GetParam().number), 0);
  int status = -2;
  ASSERT_TRUE(proxy.waitForExit(kLimitMs, &status));
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(sandbox::waitUntil([&] { return servicesGone(); }, kLimitMs));
  EXPECT_FALSE(servicetest::isListening(port));
}

INSTANTIATE_TEST_SUITE_P(Signals, ProxyStopSignal,
                         ::testing::Values(StopSignal{"SIGTERM", SIGTERM}, StopSignal{"SIGINT", SIGINT},
                                           StopSignal{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<StopSignal>& info) {
                           return std::string(info.param.name);
                         });

// varlume killed outright leaves its services; the next start says so, uses
// them, and starts no second copy.
TEST_F(ProxyStop, AStartUsesTheServicesOfThisUserThatStillRun) {
  ASSERT_TRUE(services.copy(box, {"varlumefile", "varlumeevent"}));
  {
    VLChildProgram first;
    ASSERT_TRUE(startProxy(first, 0));
    ASSERT_TRUE(servicesListen());
    first.stop();  // SIGKILL: no orderly end
  }
  ASSERT_TRUE(servicesListen());

  VLChildProgram second;
  ASSERT_TRUE(startProxy(second, 1));
  const std::string line = "The services of this user already run: varlumefile (" + where(kFileOffset) +
                           ") and varlumeevent (" + where(kEventOffset) + "). This start uses them.\n";
  const std::string log = sandbox::readFile(logPath()).value_or("");
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_NE(sandbox::readFile(outputPath(1)).value_or("").find(line), std::string::npos);
  EXPECT_TRUE(servicesListen());

  // The services it did not begin are not its to stop.
  ASSERT_EQ(::kill(second.pid(), SIGTERM), 0);
  ASSERT_TRUE(second.waitForExit(kLimitMs));
  EXPECT_TRUE(servicesListen());
}

// A service that ended at once, and a service port another user's program
// holds: each is named with its port in the log and on standard error, and
// start-up goes on.
TEST_F(ProxyStop, AServiceThatDoesNotAnswerAsThisUsersIsNamedWithItsPort) {
  ASSERT_TRUE(services.copy(box, {"varlumeevent"}));
  const std::string standIn = box.programFiles() + "/Varlume/varlumefile";
  ASSERT_TRUE(sandbox::writeFile(standIn, "#!/bin/sh\nexit 1\n"));
  std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
  testsupport::VLOtherUserListener other;
  const bool otherUser = testsupport::canActAsOtherUser();
  if (otherUser) {
    ASSERT_TRUE(other.start(testsupport::kOtherUser, base + kEventOffset));
  }

  VLChildProgram proxy;
  ASSERT_TRUE(startProxy(proxy, 0));
  const std::string log = sandbox::readFile(logPath()).value_or("");
  const std::string output = sandbox::readFile(outputPath(0)).value_or("");
  const std::string silent = "Warning: the service varlumefile does not answer on " + where(kFileOffset) +
                             " (it ended, or could not listen there): pages get no answer from it. "
                             "Start-up goes on.\n";
  EXPECT_NE(log.find(silent), std::string::npos) << log;
  EXPECT_NE(output.find(silent), std::string::npos) << output;
  if (!otherUser) GTEST_SKIP() << "another user's listener needs root";
  const std::string taken = "Warning: another user's program listens on " + where(kEventOffset) +
                            ", the port of the service varlumeevent: pages get no answer from it. "
                            "Start-up goes on.\n";
  EXPECT_NE(log.find(taken), std::string::npos) << log;
  EXPECT_NE(output.find(taken), std::string::npos) << output;
}

}  // namespace
