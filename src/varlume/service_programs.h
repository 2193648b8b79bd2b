// Starting the four service programs from the program folder, in the order
// database, file, image, event: each without arguments, without waiting; one
// that cannot be started is passed over. The proxy stops the ones it began
// (by their process ids) when it ends: after a failed start, or on a stop
// request.
#pragma once
#include <string>
#include <vector>

struct VLStartedServices {
  std::vector<long> processIds;       // the programs this start began
  std::vector<std::string> missing;   // names (no ".exe") of the system's own services not started
};

// `programFolder` ends with "\". Only the file and event services are the
// system's own: a missing database or image service is not counted missing.
// Programs named in `alreadyRunning` (names without ".exe") are not started.
VLStartedServices startServicePrograms(const std::string& programFolder,
                                       const std::vector<std::string>& alreadyRunning = {});

// Ends every program in `started` and waits (bounded) until each is gone, so
// their ports are free again when this returns.
void stopServicePrograms(const VLStartedServices& started);
