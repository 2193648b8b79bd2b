// The stop signals: each of SIGTERM, SIGINT and SIGHUP leaves the process
// running and makes the watched socket readable, which it stays. Each case
// runs in a child of its own, so this process keeps its signal handling.
#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "platform/sockets.h"

namespace {

struct SignalCase {
  const char* name;
  int number;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

// 0 when nothing is readable yet, 1 when the socket is readable within `ms`.
int readable(platform::Socket socket, int ms) {
  platform::PollEntry entry{socket, platform::kPollReadable, 0};
  return platform::pollSockets(&entry, 1, ms) > 0 ? 1 : 0;
}

class StopSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(StopSignals, ASignalOnlyMakesTheWatchedSocketReadable) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const platform::Socket socket = platform::watchStopSignals();
    if (socket == platform::kInvalidSocket) ::_exit(10);
    if (platform::watchStopSignals() != socket) ::_exit(11);
    if (readable(socket, 0) != 0) ::_exit(12);
    ::raise(GetParam().number);
    if (readable(socket, 5000) != 1) ::_exit(13);
    ::raise(GetParam().number);  // a second request changes nothing
    if (readable(socket, 0) != 1) ::_exit(14);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Each, StopSignals,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
