/*
 * Launches the four service programs in a fixed order and records the process id of each one it
 * starts. The ids are what stopServicePrograms later uses to end them. Only the file and event
 * programs are reported as missing when a start fails.
 */
#include "varlume/service_programs.h"

#include <algorithm>
#include <cstring>

#include "platform/process.h"

namespace {

// How long a service may take to end on request before it is killed.
constexpr int kStopGraceMs = 2000;

}  // namespace

VLStartedServices startServicePrograms(const std::string& programFolder,
                                       const std::vector<std::string>& alreadyRunning) {
  struct Program {
    const char* name;
    bool ownService;
  };
  VLStartedServices started;
  for (const Program& program : {Program{"varlumedb.exe", false}, Program{"varlumefile.exe", true},
                                 Program{"varlumeimage.exe", false}, Program{"varlumeevent.exe", true}}) {
    const std::string path = programFolder + program.name;
    // Drops the last four characters, ".exe": "varlumefile.exe" becomes "varlumefile", the form
    // used both in alreadyRunning and in missing.
    const std::string name(program.name, std::strlen(program.name) - 4);
    if (std::find(alreadyRunning.begin(), alreadyRunning.end(), name) != alreadyRunning.end()) continue;
    long id = 0;
    if (platform::startProgram(path, &id)) {
      started.processIds.push_back(id);
    } else if (program.ownService) {
      started.missing.push_back(name);
    }
  }
  return started;
}

void stopServicePrograms(const VLStartedServices& started) {
  // The programs are stopped one after another, each with a grace of 2000 ms, so with all four
  // started the wait can reach about 8 s.
  for (long id : started.processIds) platform::stopProgram(id, kStopGraceMs);
}
