#include "varlume/service_check.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/strings.h"
#include "platform/clock.h"
#include "platform/peer_user.h"
#include "platform/sockets.h"

namespace {

constexpr int kConnectSeconds = 2;
constexpr std::chrono::milliseconds kProbePause{50};

std::string where(int port) { return "127.0.0.1 port " + intToString(port); }

}  // namespace

std::vector<VLOwnService> ownServices(int servicesBase) {
  // The event service sits three ports above the file service; the ports in between are not probed
  // here.
  return {{"varlumefile", servicesBase + 0}, {"varlumeevent", servicesBase + 3}};
}

VLServiceAnswer probeService(int port) {
  const platform::Socket socket = platform::tcpSocket();
  if (socket == platform::kInvalidSocket) return VLServiceAnswer::Silent;
  VLServiceAnswer answer = VLServiceAnswer::Silent;
  // A socket that cannot be made, or a connection that fails, is Silent. A listener held by
  // another user's process is AnotherUser. The socket is closed on every path once it exists.
  if (platform::connectSocket(socket, "127.0.0.1", port, kConnectSeconds)) {
    answer = platform::listenerIsSameUser(socket) ? VLServiceAnswer::Answers : VLServiceAnswer::AnotherUser;
  }
  platform::closeSocket(socket);
  return answer;
}

std::string serviceProblemLine(const VLOwnService& service, VLServiceAnswer answer) {
  switch (answer) {
    case VLServiceAnswer::Answers:
      return std::string();
    case VLServiceAnswer::Silent:
      return "Warning: the service " + service.name + " does not answer on " + where(service.port) +
             " (it ended, or could not listen there): pages get no answer from it. Start-up goes on.";
    case VLServiceAnswer::AnotherUser:
      return "Warning: another user's program listens on " + where(service.port) + ", the port of the service " +
             service.name + ": pages get no answer from it. Start-up goes on.";
  }
  // Reached only for a value outside the three enumerators.
  return std::string();
}

std::string servicesRunningLine(const std::vector<VLOwnService>& services) {
  std::string names;
  for (std::size_t i = 0; i < services.size(); ++i) {
    // Three services read "a (…), b (…) and c (…)"; two read "a (…) and b (…)".
    if (i > 0) names += i + 1 == services.size() ? " and " : ", ";
    names += services[i].name + " (" + where(services[i].port) + ")";
  }
  return "The services of this user already run: " + names + ". This start uses them.";
}

std::vector<VLServiceAnswer> awaitServices(const std::vector<VLOwnService>& services, int limitMs) {
  std::vector<VLServiceAnswer> answers(services.size(), VLServiceAnswer::Silent);
  const std::int64_t end = platform::monotonicMilliseconds() + limitMs;
  for (;;) {
    for (std::size_t i = 0; i < services.size(); ++i) {
      // A service that has answered is not probed again; the others are probed again each round,
      // so their last answer can still change, for example from AnotherUser to Silent.
      if (answers[i] != VLServiceAnswer::Answers) answers[i] = probeService(services[i].port);
    }
    const bool all = std::all_of(answers.begin(), answers.end(),
                                 [](VLServiceAnswer a) { return a == VLServiceAnswer::Answers; });
    // The deadline is checked only after a whole round, and each probe may spend up to 2 s
    // connecting, so the call can outlast limitMs. An empty list returns at once, because all_of
    // is true for no elements.
    if (all || platform::monotonicMilliseconds() >= end) return answers;
    std::this_thread::sleep_for(kProbePause);
  }
}
