// The scripts that make a machine and a user ready: scripts/setup.sh's
// machine part (run under a stand-in root folder, which applies nothing)
// makes the shared all-users folder and reserves the first users' service and
// notification ports; scripts/install-user-unit.sh installs the systemd user
// unit that runs the built varlume in the foreground.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

const std::string kScripts = VARLUME_SOURCE_DIR "/scripts/";
constexpr int kRunLimitMs = 30000;

// Runs a script with bash and `environment`; its exit code, or -2.
int runScript(sandbox::VLSandbox& box, const std::string& script, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment) {
  sandbox::VLChildProgram child;
  std::vector<std::string> all = {kScripts + script};
  all.insert(all.end(), arguments.begin(), arguments.end());
  if (!child.start("/bin/bash", all, box.root(), environment, box.root() + "/script-output.txt")) return -2;
  int status = -2;
  if (!child.waitForExit(kRunLimitMs, &status)) return -2;
  return status;
}

unsigned modeOf(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// True when every port from `first` to `last` lies in one of the
// comma-separated ranges "a-b" of `ranges`.
bool covered(const std::string& ranges, int first, int last) {
  std::size_t at = 0;
  while (at < ranges.size()) {
    std::size_t comma = ranges.find(',', at);
    if (comma == std::string::npos) comma = ranges.size();
    const std::string range = ranges.substr(at, comma - at);
    const std::size_t dash = range.find('-');
    const int low = std::stoi(range.substr(0, dash));
    const int high = dash == std::string::npos ? low : std::stoi(range.substr(dash + 1));
    if (low <= first && last <= high) return true;
    at = comma + 1;
  }
  return false;
}

TEST(MachineScripts, SetUpMakesTheSharedFolderAndReservesTheFirstUsersPorts) {
  sandbox::VLSandbox box;
  const std::string root = box.makeFolder("machine");
  std::vector<std::string> environment = box.environment(0);
  environment.push_back("VARLUME_SETUP_ROOT=" + root);
  ASSERT_EQ(runScript(box, "setup.sh", {"--machine-only"}, environment), 0)
      << sandbox::readFile(box.root() + "/script-output.txt").value_or("");

  const std::string shared = root + "/var/lib/varlume/Varlume/";
  EXPECT_EQ(sandbox::readFile(shared + "varlume.config"),
            "varlume=8080&proxyport=0&proxyhost=&varlumeservices=45000&varlumeinternal=50000&range=500\r\n");
  EXPECT_EQ(modeOf(root + "/var/lib/varlume"), 0755u);
  EXPECT_EQ(modeOf(shared), 01777u);
  EXPECT_EQ(modeOf(shared + "varlume.config"), 0666u);
  EXPECT_EQ(modeOf(shared + "varlume.config.lock"), 0666u);

  const std::string conf = sandbox::readFile(root + "/etc/sysctl.d/60-varlume-ports.conf").value_or("");
  const std::string key = "\nnet.ipv4.ip_local_reserved_ports = ";
  const std::size_t at = conf.find(key);
  ASSERT_NE(at, std::string::npos) << conf;
  const std::string ranges = conf.substr(at + key.size(), conf.find('\n', at + 1) - at - key.size());
  for (int user = 0; user < 8; ++user) {
    SCOPED_TRACE("port set " + std::to_string(user));
    EXPECT_TRUE(covered(ranges, 45000 + 20 * user, 45000 + 20 * user + 5)) << ranges;
    EXPECT_TRUE(covered(ranges, 50000 + 500 * user, 50000 + 500 * user + 499)) << ranges;
  }

  // Run again, it keeps the port set the users have advanced to.
  const std::string advanced =
      "varlume=8082&proxyport=0&proxyhost=&varlumeservices=45040&varlumeinternal=51000&range=500\r\n";
  ASSERT_TRUE(sandbox::writeFile(shared + "varlume.config", advanced));
  ASSERT_EQ(runScript(box, "setup.sh", {"--machine-only"}, environment), 0);
  EXPECT_EQ(sandbox::readFile(shared + "varlume.config"), advanced);
}

TEST(MachineScripts, TheUserUnitRunsTheBuiltProgramInTheForegroundAndEndsItsWholeGroup) {
  sandbox::VLSandbox box;
  // No user service manager can be reached from here.
  std::vector<std::string> environment;
  for (const std::string& entry : box.environment(0)) {
    if (entry.rfind("DBUS_", 0) != 0) environment.push_back(entry);
  }
  const std::string folder = std::filesystem::canonical(VARLUME_PROGRAM_DIR).string();
  ASSERT_EQ(runScript(box, "install-user-unit.sh", {VARLUME_PROGRAM_DIR}, environment), 0)
      << sandbox::readFile(box.root() + "/script-output.txt").value_or("");
  const std::string unit =
      sandbox::readFile(box.user(0).home + "/.config/systemd/user/varlume.service").value_or("<none>");
  const std::vector<std::string> lines = {"\nType=simple\n", "\nKillMode=control-group\n",
                                          "\nWantedBy=default.target\n", "\nExecStart=" + folder + "/varlume\n",
                                          "\nWorkingDirectory=" + folder + "\n"};
  for (const std::string& line : lines) {
    EXPECT_NE(unit.find(line), std::string::npos) << line << " in\n" << unit;
  }

  // A folder without the built program installs nothing.
  std::filesystem::remove_all(box.user(0).home + "/.config");
  EXPECT_EQ(runScript(box, "install-user-unit.sh", {box.makeFolder("empty")}, environment), 1);
  EXPECT_FALSE(sandbox::isFile(box.user(0).home + "/.config/systemd/user/varlume.service"));
}

}  // namespace
