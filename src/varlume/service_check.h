// Whether the user's own services (file and event) listen on their ports:
// a connection to each on 127.0.0.1, and the owner of the listener it
// reached, since each user's programs serve only that user. Start-up uses
// a service of this user that already listens, and names one that does not
// answer as this user's within a few seconds of its start.
#pragma once
#include <string>
#include <vector>

enum class VLServiceAnswer { Answers, Silent, AnotherUser };

struct VLOwnService {
  std::string name;  // the program's name without ".exe"
  int port = 0;
};

// The file service at servicesBase + 0, the event service at + 3.
std::vector<VLOwnService> ownServices(int servicesBase);

// One connection to 127.0.0.1:port, closed at once.
VLServiceAnswer probeService(int port);

// The entry of start-up's log (and standard error) for a service whose
// answer is not Answers; empty for Answers.
std::string serviceProblemLine(const VLOwnService& service, VLServiceAnswer answer);

// The entry that says this start uses the services that already run.
std::string servicesRunningLine(const std::vector<VLOwnService>& services);

// Probes every service in `services` until each answers or `limitMs`
// passed; the last answer of each, in order.
std::vector<VLServiceAnswer> awaitServices(const std::vector<VLOwnService>& services, int limitMs);
