// The real varlume started in a sandbox of folders: the start-up log byte for
// byte, varlume.config of successive users, options and upstream-proxy checks,
// default files, the temporary folder, the per-user lock, the service
// programs and a key that cannot be decoded; bad ports, failure statuses and
// standard error, a second start of a running user, a start that cannot
// listen, the warnings of a start that lacks what it needs, a shared
// all-users folder that another user may change, and the machine's shared
// folder that hands two users their port sets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/sockets.h"
#include "support/proxy_process.h"
#include "support/sandbox.h"
#include "support/service_copies.h"
#include "support/service_process.h"
#include "support/startup_log_text.h"
#include "support/other_user.h"

namespace {

using sandbox::VLChildProgram;
using sandbox::VLSandbox;

// The program under test, and a build of it whose key cannot be decoded; both paths come from
// build-time macros.
const std::string kProgram = VARLUME_PROGRAM_DIR "/varlume";
const std::string kBrokenKeyProgram = VARLUME_BINARY_DIR "/testprograms/varlume_brokenkey";
// Upper bound, in milliseconds, on every wait for a start, a marker file or a child's end.
constexpr int kStartLimitMs = 20000;

// The three port sets that the shared file hands out in turn. Each next set adds 1 to the
// listening port, 20 to the services base and 500 to the internal base: 8080/45000/50000 is
// followed by 8081/45020/50500, then 8082/45040/51000. Every line ends in CR LF.
const std::string kFirstSet =
    "varlume=8080&proxyport=0&proxyhost=&varlumeservices=45000&varlumeinternal=50000&range=500\r\n";
const std::string kSecondSet =
    "varlume=8081&proxyport=0&proxyhost=&varlumeservices=45020&varlumeinternal=50500&range=500\r\n";
const std::string kThirdSet =
    "varlume=8082&proxyport=0&proxyhost=&varlumeservices=45040&varlumeinternal=51000&range=500\r\n";

// The usage text is compared byte for byte with the log, and is searched for in standard output
// and error; every failed option check writes it.
const std::string kUsage =
    "\n"
    "varlumeimage.exe: 1.0.0, 2006-08-24\n"
    "usage: varlumeimage.exe\n"
    "-p port        - the port on which to listen, default 8080\n"
    "-x proxy       - the URI or IP address of the proxy to use\n"
    "-y port        - the port on the proxy to connect to\n"
    "-l             - increase the loglevel, default is 0\n"
    "-h             - display this usage help\n"
    "\n";

// The first line of every start-up log, whether the start succeeds or not; each expected log is
// built by appending to it.
const std::string kLogStart = "Varlume startup log.\n";

// Expected values of one "Active configuration" block. The defaults match the first set, and
// range, host and proxyPort keep what a file with no upstream proxy gives.
struct Configuration {
  Configuration(int port, int servicesPort = 45000, int internalPort = 50000)
      : listening(port), services(servicesPort), internal(internalPort) {}
  int listening;
  int services = 45000;
  int internal = 50000;
  int range = 500;
  std::string host;
  int proxyPort = 0;
};

// What run() gathers from one start; status stays -1 unless the program ended by itself within the
// wait.
struct StartResult {
  bool ended = false;  // the program ended by itself (else it serves)
  int status = -1;
  std::string log;       // without its warning lines
  std::string warnings;  // the warning lines
  std::string notes;     // the note lines
  std::string output;    // standard output and error
};

// Each test gets a fresh VLSandbox with its users and folders, and a work folder that is the
// program's working directory, where tests place the files shipped beside the program.
class Startup : public ::testing::Test {
 protected:
  Startup() : work(box.makeFolder("work")) {}

  const sandbox::VLSandboxUser& user(int index = 0) { return box.user(index); }
  // The user's own Varlume folder, which holds varlume.config, Temp and varlume.lock.
  std::string userFolder(int index = 0) { return user(index).localAppData + "/Varlume/"; }
  // The folder shared by all users, which holds the file that hands out port sets and the shared
  // browser and cache rule files.
  std::string allUsersFolder() { return box.commonAppData() + "/Varlume/"; }
  // The start-up log lives in the user's documents folder, not beside the configuration.
  std::string logPath(int index = 0) { return user(index).documents + "/VarlumeStartupLog.txt"; }

  // Starts the program for user `index` and waits until it ended or its log
  // shows the complete configuration (it then serves, and is stopped).
  StartResult run(const std::vector<std::string>& arguments, int index = 0,
                  const std::string& program = kProgram) {
    StartResult result;
    // A log left from an earlier start: it must be emptied, and must not count.
    sandbox::writeFile(logPath(index), "an earlier start's log\n");
    // Standard output and error go to output.txt in the sandbox root and are read back into
    // result.output.
    VLChildProgram child;
    if (!child.start(program, arguments, work, box.environment(index),
                     box.root() + "/output.txt")) {
      ADD_FAILURE() << "cannot start " << program;
      return result;
    }
    const std::string path = logPath(index);
    // The wait ends early when the child exits, so a failing start does not cost the full limit.
    // Otherwise it needs the "Temp Path" line, the last of the configuration block, and a final
    // newline, so the log is not read half-written.
    sandbox::waitUntil([&] {
      if (!child.running()) return true;
      auto log = sandbox::readFile(path);
      return log && log->find("\n  Temp Path:") != std::string::npos && log->back() == '\n';
    }, kStartLimitMs);
    // A zero-length wait only collects a status the child already has. A child still serving is
    // stopped, and ended then stays false with status -1.
    result.ended = child.waitForExit(0, &result.status);
    if (!result.ended) child.stop();
    // A missing log reads as "<no log>", which no expected log equals, so the comparison fails
    // rather than matching an empty text.
    const std::string log = sandbox::readFile(path).value_or("<no log>");
    // The log is split three ways: the byte-for-byte comparisons see only the main lines, while
    // warnings and notes are checked on their own.
    result.log = startuplog::withoutRemarks(log);
    result.warnings = startuplog::warnings(log);
    result.notes = startuplog::notes(log);
    result.output = sandbox::readFile(box.root() + "/output.txt").value_or("");
    return result;
  }

  // The log of a start that reached the listener.
  std::string completeLog(int index, const Configuration& c) {
    // Both user paths take their programsForm spelling with backslash suffixes. For example, port
    // 8080 with the first set gives Listening 8080, Internal 50000, Range 500, Base Services
    // 45000, an empty proxy host and proxy port 0.
    const std::string documents = sandbox::programsForm(user(index).documents);
    const std::string local = sandbox::programsForm(user(index).localAppData);
    return kLogStart +
           "Varlume initialisation complete. Listening for browser connections.\n"
           "Active configuration is:\n"
           "  Listening Port:     " + std::to_string(c.listening) + "\n" +
           "  Internal Port:      " + std::to_string(c.internal) + "\n" +
           "  Internal Range:     " + std::to_string(c.range) + "\n" +
           "  Base Services Port: " + std::to_string(c.services) + "\n" +
           "  Proxy Host:         " + c.host + "\n" +
           "  Proxy Port:         " + std::to_string(c.proxyPort) + "\n" +
           "  Base Path:          " + documents + "\\Varlume\\\n" +
           "  Temp Path:          " + local + "\\Varlume\\Temp\\\n";
  }

  // One loopback port that was free when asked; each call may return a different one.
  int freePort() { return sandbox::freeLoopbackPorts(1).at(0); }

  VLSandbox box;
  std::string work;  // the working folder; empty unless a test fills it
};

// A fresh sandbox has neither a user file nor a shared file. The start gives this user the first
// set, leaves the second in the shared file for the next user, and makes the Temp folder.
TEST_F(Startup, FirstStartOfTheMachineTakesTheFirstSet) {
  const int port = freePort();
  StartResult result = run({"-p", std::to_string(port)});
  EXPECT_EQ(result.log, completeLog(0, {port}));
  // A start that reached the listener is stopped by run() and keeps status -1, so a zero status is
  // checked only if it ended by itself.
  if (result.ended) {
    EXPECT_EQ(result.status, 0);
  }
  EXPECT_EQ(sandbox::readFile(userFolder() + "varlume.config"), kFirstSet);
  EXPECT_EQ(sandbox::readFile(allUsersFolder() + "varlume.config"), kSecondSet);
  EXPECT_TRUE(sandbox::isFolder(userFolder() + "Temp"));
}

// User 0 takes the first set, so user 1 gets the second, and the shared file moves on to the
// third.
TEST_F(Startup, EachNewUserTakesTheNextSetAndKeepsIt) {
  run({"-p", std::to_string(freePort())}, 0);
  const int port = freePort();
  StartResult second = run({"-p", std::to_string(port)}, 1);
  EXPECT_EQ(second.log, completeLog(1, {port, 45020, 50500}));
  EXPECT_EQ(sandbox::readFile(userFolder(1) + "varlume.config"), kSecondSet);
  EXPECT_EQ(sandbox::readFile(allUsersFolder() + "varlume.config"), kThirdSet);

  // A user with a file keeps it; the all-users file does not move.
  StartResult again = run({"-p", std::to_string(port)}, 0);
  // User 0 already has a file, so a new listening port changes only the log, not the user file.
  EXPECT_EQ(again.log, completeLog(0, {port}));
  EXPECT_EQ(sandbox::readFile(userFolder(0) + "varlume.config"), kFirstSet);
  EXPECT_EQ(sandbox::readFile(allUsersFolder() + "varlume.config"), kThirdSet);
}

// Four users start at once; each must end with a different set, and the shared file must have
// advanced exactly four times.
TEST_F(Startup, FirstStartsAtTheSameTimeTakeDistinctSets) {
  constexpr int kUsers = 4;
  std::vector<int> ports = sandbox::freeLoopbackPorts(kUsers);
  ASSERT_EQ(ports.size(), static_cast<std::size_t>(kUsers));
  // With the shipped seed beside the program, as installed: its copy into the
  // all-users folder must not undo another start's advance.
  std::filesystem::copy_file(VARLUME_SOURCE_DIR "/data/varlume.config", work + "/varlume.config");
  std::vector<std::unique_ptr<VLChildProgram>> children;
  // All four are started before any is waited on, so their reads and writes of the shared file can
  // overlap.
  for (int i = 0; i < kUsers; ++i) {
    children.push_back(std::make_unique<VLChildProgram>());
    ASSERT_TRUE(children.back()->start(kProgram, {"-p", std::to_string(ports[i])}, work,
                                       box.environment(i)));
  }
  for (int i = 0; i < kUsers; ++i) {
    // Each child is waited on in turn, until its log shows the Temp Path line or the child has
    // ended.
    sandbox::waitUntil([&] {
      if (!children[i]->running()) return true;
      auto log = sandbox::readFile(logPath(i));
      return log && log->find("\n  Temp Path:") != std::string::npos;
    }, kStartLimitMs);
  }
  std::vector<std::string> files;
  for (int i = 0; i < kUsers; ++i) {
    files.push_back(sandbox::readFile(userFolder(i) + "varlume.config").value_or(""));
  }
  // Which user got which set depends on timing, so the files are sorted before comparing. The
  // fourth set is 8083/45060/51500, and the shared file is left at 8084/45080/52000.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{
                       kFirstSet, kSecondSet, kThirdSet,
                       "varlume=8083&proxyport=0&proxyhost=&varlumeservices=45060&"
                       "varlumeinternal=51500&range=500\r\n"}));
  EXPECT_EQ(sandbox::readFile(allUsersFolder() + "varlume.config"),
            "varlume=8084&proxyport=0&proxyhost=&varlumeservices=45080&varlumeinternal=52000&"
            "range=500\r\n");
}

// The cases are help with -h and -?, an unknown option, -p with no value, a value joined to -p, -h
// after another option, and -x as the last word with no value.
TEST_F(Startup, BadOptionsWriteTheUsageTextAndEndWithOne) {
  const std::vector<std::vector<std::string>> cases = {
      {"-h"}, {"-?"}, {"-z"}, {"-p"}, {"-p8080"}, {"-l", "-h"}, {"-p", "9000", "-x"}};
  // Steps after the checks never run: a file in the temporary folder stays.
  sandbox::writeFile(userFolder() + "varlume.config", kFirstSet);
  sandbox::writeFile(userFolder() + "Temp/left.tmp", "x");
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.front());
    StartResult result = run(arguments);
    // None of these starts reaches the listener, so each must have ended by itself with status 1
    // and a log of only the first line plus the usage text.
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.log, kLogStart + kUsage);
  }
  EXPECT_TRUE(sandbox::isFile(userFolder() + "Temp/left.tmp"));
}

// Each case ends with status 1 and a fixed tail. The refusal of this very program as its own
// upstream proxy is the only tail without the usage text.
TEST_F(Startup, UpstreamProxyChecks) {
  const int port = freePort();
  const std::string p = std::to_string(port);
  // An empty userFile means no user file is written, so the start makes its own from the shared
  // one.
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string userFile;
    std::string tail;  // what follows "Varlume startup log."
  } cases[] = {
      {"host without a port", {"-x", "127.0.0.1", "-y", "-1"}, "",
       kUsage + "Proxy specified but no port on proxy specified. Varlume aborting.\n"},
      {"port without a host", {"-y", "3128"}, "",
       kUsage + "Proxy not specified but proxy port specified. Varlume aborting.\n"},
      {"port without a host, from the file", {"-p", p},
       "varlume=8080&proxyport=3128&proxyhost=&varlumeservices=45000&varlumeinternal=50000&"
       "range=500\r\n",
       kUsage + "Proxy not specified but proxy port specified. Varlume aborting.\n"},
      {"a host without -y", {"-p", p, "-x", "127.0.0.1"}, "",
       kUsage + "Proxy specified but no port on proxy specified. Varlume aborting.\n"},
      {"this very program as its upstream proxy", {"-p", p, "-x", "127.0.0.1", "-y", p}, "",
       "A proxy hosted on the same (v)machine as varlume cannot listen on the same port as varlume. "
       "Cannot continue.\n"},
      {"host at the end of the file without a port", {"-p", p},
       "varlume=8080&proxyport=-1&varlumeservices=45000&varlumeinternal=50000&range=500&"
       "proxyhost=up.invalid\r\n",
       kUsage + "Proxy specified but no port on proxy specified. Varlume aborting.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The user folder is removed before each case, so a file from an earlier case cannot supply
    // proxy settings. In the first case -y -1 counts as no proxy port. In the last, the proxyhost
    // key follows a proxyport of -1 at the end of the line.
    std::filesystem::remove_all(userFolder());
    if (!c.userFile.empty()) sandbox::writeFile(userFolder() + "varlume.config", c.userFile);
    StartResult result = run(c.arguments);
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.log, kLogStart + c.tail);
  }

  // The same port on an address of another machine (nothing is sent to it:
  // the program is stopped once it serves).
  sandbox::writeFile(userFolder() + "varlume.config", kFirstSet);
  StartResult passes = run({"-p", p, "-x", "192.0.2.1", "-y", p});
  Configuration expected{port};
  expected.host = "192.0.2.1";
  expected.proxyPort = port;
  EXPECT_EQ(passes.log, completeLog(0, expected));
}

TEST_F(Startup, AnUpstreamProxyOnThisMachineAndPortIsRefused) {
  std::string name, official;
  if (!platform::localHostName(name) || platform::officialHostName(name, official) != 0) {
    GTEST_SKIP() << "this machine's own name does not resolve";
  }
  const std::string p = std::to_string(freePort());
  StartResult result = run({"-p", p, "-x", name, "-y", p});
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.log, kLogStart +
                            "A proxy hosted on the same (v)machine as varlume cannot listen on "
                            "the same port as varlume. Cannot continue.\n");
}

// The files placed in work stand for those shipped beside the program. The browser, signature and
// cache files belong to the all-users folder; the images and portal page belong to the user's
// documents.
TEST_F(Startup, DefaultFilesAreInstalledWhenMissingAndNeverOverwritten) {
  const std::vector<std::string> allUsersFiles = {
      "IE.browser", "Firefox.browser", "IE.browser.sig", "Firefox.browser.sig",
      "CacheDomains.txt", "CacheTypes.txt"};
  const std::vector<std::string> images = {
      "sqlite.gif", "imagemagik.jpg", "varlumeLogoMedium.png", "flourish_one_vertical_01.png"};
  // Each content carries CR LF, a NUL and a 0xff byte, so any copy that is not byte-exact shows up
  // as a difference.
  auto content = [](const std::string& name) { return name + std::string("\r\n\0\xff", 4); };
  for (const auto& name : allUsersFiles) sandbox::writeFile(work + "/" + name, content(name));
  for (const auto& name : images) sandbox::writeFile(work + "/" + name, content(name));
  sandbox::writeFile(work + "/varlumeportal.html", content("varlumeportal.html"));
  // The shipped all-users seed.
  std::filesystem::copy_file(VARLUME_SOURCE_DIR "/data/varlume.config", work + "/varlume.config");
  // The stand-in scripts are unsigned: done copies keep them from running.
  sandbox::writeFile(userFolder() + "IE.browser", content("IE.browser"));
  sandbox::writeFile(userFolder() + "Firefox.browser", content("Firefox.browser"));

  const int port = freePort();
  StartResult result = run({"-p", std::to_string(port)});
  EXPECT_EQ(result.log, completeLog(0, {port}));
  // Images and the portal page land under varlume.internal in the user's documents Varlume folder,
  // not in the user or all-users folder.
  const std::string privileged = user().documents + "/Varlume/varlume.internal/";
  for (const auto& name : allUsersFiles) {
    EXPECT_EQ(sandbox::readFile(allUsersFolder() + name), content(name)) << name;
  }
  for (const auto& name : images) {
    EXPECT_EQ(sandbox::readFile(privileged + "images/" + name), content(name)) << name;
  }
  EXPECT_EQ(sandbox::readFile(privileged + "varlumeportal.html"), content("varlumeportal.html"));
  // The seed was the first set: this user took it, the next user gets the second.
  EXPECT_EQ(sandbox::readFile(userFolder() + "varlume.config"), kFirstSet);
  EXPECT_EQ(sandbox::readFile(allUsersFolder() + "varlume.config"), kSecondSet);

  // A changed file stays; a deleted one comes back.
  sandbox::writeFile(allUsersFolder() + "CacheTypes.txt", "changed");
  std::filesystem::remove(privileged + "images/sqlite.gif");
  // The second start keeps the user's own file, so the shared file stays at the second set, as
  // checked below.
  run({"-p", std::to_string(port)});
  EXPECT_EQ(sandbox::readFile(allUsersFolder() + "CacheTypes.txt"), "changed");
  EXPECT_EQ(sandbox::readFile(privileged + "images/sqlite.gif"), content("sqlite.gif"));
  EXPECT_EQ(sandbox::readFile(allUsersFolder() + "varlume.config"), kSecondSet);
  // Nothing but the files themselves: no copy left half-way.
  EXPECT_EQ(sandbox::folderNames(privileged + "images"),
            (std::vector<std::string>{"flourish_one_vertical_01.png", "imagemagik.jpg",
                                      "sqlite.gif", "varlumeLogoMedium.png"}));
}

// The user file already exists, yet the first start still makes Temp. The second start removes the
// two files at Temp's top level and keeps the sub folder with its file.
TEST_F(Startup, TheTemporaryFolderIsEmptiedAndItsSubFoldersKept) {
  sandbox::writeFile(userFolder() + "varlume.config", kFirstSet);
  const int port = freePort();
  run({"-p", std::to_string(port)});
  EXPECT_TRUE(sandbox::isFolder(userFolder() + "Temp"));  // made although the file existed

  const std::string temp = userFolder() + "Temp/";
  sandbox::writeFile(temp + "vl1_0.tmp", "part");
  sandbox::writeFile(temp + "body_3.vlfile", "body");
  sandbox::writeFile(temp + "sub/inner.tmp", "inner");
  StartResult result = run({"-p", std::to_string(port)});
  EXPECT_EQ(result.log, completeLog(0, {port}));
  // Only "sub" may remain: both top-level files are gone whatever their extension, while the file
  // inside sub is untouched.
  EXPECT_EQ(sandbox::folderNames(temp), std::vector<std::string>{"sub"});
  EXPECT_EQ(sandbox::readFile(temp + "sub/inner.tmp"), "inner");
}

// Holding varlume.lock stands for a running instance of the same user. A start that finds it held
// must not empty Temp; once the lock is released, the next start does.
TEST_F(Startup, ASecondInstanceOfTheUserLeavesTheTemporaryFolderAlone) {
  sandbox::writeFile(userFolder() + "varlume.config", kFirstSet);
  sandbox::writeFile(userFolder() + "Temp/vl7_0.tmp", "part of the running instance");
  platform::FileLock running;  // the lock of the instance that runs
  ASSERT_TRUE(running.tryLock(userFolder() + "varlume.lock"));
  const int port = freePort();
  // Only the temporary file is checked after this start, not its status or log.
  run({"-p", std::to_string(port)});
  EXPECT_EQ(sandbox::readFile(userFolder() + "Temp/vl7_0.tmp"), "part of the running instance");

  running.unlock();
  run({"-p", std::to_string(port)});
  EXPECT_FALSE(sandbox::isFile(userFolder() + "Temp/vl7_0.tmp"));
}

// Each script writes its argument count into a marker in the folder named by
// VARLUME_DOCUMENTS_DIR. That folder must be the user's documents folder for the check below, and
// "0\n" means the service was started with no arguments.
TEST_F(Startup, ServiceProgramsStartWithoutArguments) {
  // Stand-ins for the services; the image service is missing, which must not
  // keep the others from starting.
  const std::string programs = box.programFiles() + "/Varlume/";
  for (const char* name : {"varlumedb", "varlumefile", "varlumeevent"}) {
    const std::string script = programs + name;
    sandbox::writeFile(script, std::string("#!/bin/sh\necho \"$#\" > \"$VARLUME_DOCUMENTS_DIR/") +
                                   name + ".started\"\n");
    // owner_all makes the scripts readable, writable and executable by their owner only.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  run({"-p", std::to_string(freePort())});
  // The markers are awaited after run() has returned, because a service may write after the start
  // was stopped.
  for (const char* name : {"varlumedb", "varlumefile", "varlumeevent"}) {
    const std::string marker = user().documents + "/" + name + ".started";
    EXPECT_TRUE(sandbox::waitUntil(
        [&] { return sandbox::readFile(marker).value_or("") == "0\n"; }, kStartLimitMs))
        << name;
  }
}

// The broken-key build ends at its first step: the log holds only the failure line, and no user
// folder was made.
TEST_F(Startup, AKeyThatCannotBeDecodedEndsWithOne) {
  StartResult result = run({}, 0, kBrokenKeyProgram);
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.log,
            kLogStart + "Failed to load the mandatory cryptography strings. Varlume aborting.\n");
  EXPECT_FALSE(sandbox::isFolder(userFolder()));  // the configuration was never reached
}

// A user configuration with every key; the listening port given.
std::string configurationText(int listening, int services, int internal) {
  // For example (8080, 45000, 50000) gives kFirstSet exactly, so files written with it match what
  // the program itself writes.
  return "varlume=" + std::to_string(listening) + "&proxyport=0&proxyhost=&varlumeservices=" +
         std::to_string(services) + "&varlumeinternal=" + std::to_string(internal) + "&range=500\r\n";
}

// A missing or non-numeric value counts as 0. The six service ports run from the base to base+5,
// so 65531 gives 65531 to 65536. The notification ports run from internal to internal+range-1, so
// 65100 with range 500 gives 65100 to 65599.
TEST_F(Startup, PortsOutsideOneTo65535EndStartUpWithALineNamingTheSetting) {
  const std::string file = "[" + sandbox::programsForm(userFolder()) + "varlume.config]";
  const std::string p = std::to_string(freePort());
  const std::string listening = " gives the listening port 0; it must be 1 to 65535. Varlume aborting.";
  struct Case {
    const char* what;
    std::string userFile;
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {"an empty file", "", {}, "The setting varlume (missing) in " + file + listening},
      {"garbage", "garbage\r\n", {}, "The setting varlume (missing) in " + file + listening},
      {"a value without digits", "varlume=abc&varlumeservices=45000&varlumeinternal=50000&range=500", {},
       "The setting varlume=abc in " + file + listening},
      {"-p without digits", configurationText(8080, 45000, 50000), {"-p", "abc"},
       "The option -p abc on the command line" + listening},
      {"-p beyond the last port", configurationText(8080, 45000, 50000), {"-p", "65536"},
       "The option -p 65536 on the command line gives the listening port 65536; it must be 1 to 65535. "
       "Varlume aborting."},
      {"no services base", "varlume=8080&varlumeinternal=50000&range=500", {"-p", p},
       "The setting varlumeservices (missing) in " + file +
           " gives the service ports 0 to 5; they must be 1 to 65535. Varlume aborting."},
      {"services above the last port", configurationText(8080, 65531, 50000), {"-p", p},
       "The setting varlumeservices=65531 in " + file +
           " gives the service ports 65531 to 65536; they must be 1 to 65535. Varlume aborting."},
      {"no range", "varlume=8080&varlumeservices=45000&varlumeinternal=50000", {"-p", p},
       "The setting range (missing) in " + file + " gives 0 notification ports; it must be 1 or more. "
       "Varlume aborting."},
      {"notification ports beyond the last port", configurationText(8080, 45000, 65100), {"-p", p},
       "The setting varlumeinternal=65100 in " + file +
           " gives, with range 500, the notification ports 65100 to 65599; they must be 1 to 65535. "
           "Varlume aborting."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is written even when empty, so the empty-file case reads a file of no bytes rather
    // than finding none.
    sandbox::writeFile(userFolder() + "varlume.config", c.userFile);
    StartResult result = run(c.arguments);
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.log, kLogStart + c.line + "\n");
    // The same line must also reach standard output or error, which run() gathered.
    EXPECT_NE(result.output.find(c.line + "\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.warnings, "");  // it ended before looking for what it needs
  }
}

// A plain file named Varlume in the local app-data folder makes the user folder impossible to
// create.
TEST_F(Startup, EveryFailureThatEndsStartUpEndsNonZeroAndSaysWhyOnStandardError) {
  // A file where the user folder should be: it cannot be made.
  sandbox::writeFile(user().localAppData + "/Varlume", "not a folder");
  StartResult noFolder = run({});
  const std::string line =
      "Failed to create directory [" + sandbox::programsForm(userFolder()) + "]. Varlume aborting.";
  EXPECT_TRUE(noFolder.ended);
  EXPECT_EQ(noFolder.status, 1);
  EXPECT_EQ(noFolder.log, kLogStart + line + "\n");
  EXPECT_NE(noFolder.output.find(line + "\n"), std::string::npos) << noFolder.output;

  // With the blocking file gone, the usage text of -h and that of an upstream proxy error must
  // also appear on standard output or error, each with status 1.
  std::filesystem::remove(user().localAppData + "/Varlume");
  StartResult help = run({"-h"});
  EXPECT_EQ(help.status, 1);
  EXPECT_NE(help.output.find(kUsage), std::string::npos) << help.output;

  StartResult upstream = run({"-y", "3128"});
  EXPECT_EQ(upstream.status, 1);
  EXPECT_NE(upstream.output.find(kUsage + "Proxy not specified but proxy port specified. Varlume aborting.\n"),
            std::string::npos)
      << upstream.output;
}

// The first instance is started directly and left serving. Its log is saved only once the Temp
// Path line and a final newline are there.
TEST_F(Startup, ASecondStartOfTheUserLeavesTheRunningInstanceAlone) {
  const int port = freePort();
  sandbox::writeFile(userFolder() + "varlume.config", kFirstSet);
  VLChildProgram running;
  ASSERT_TRUE(running.start(kProgram, {"-p", std::to_string(port)}, work, box.environment(0)));
  ASSERT_TRUE(sandbox::waitUntil([&] {
    auto log = sandbox::readFile(logPath());
    return log && log->find("\n  Temp Path:") != std::string::npos && log->back() == '\n';
  }, kStartLimitMs));
  const std::string runningLog = sandbox::readFile(logPath()).value_or("");

  VLChildProgram second;
  const std::string output = box.root() + "/second.txt";
  // The second start asks for another port, yet the expected message names the running instance's
  // port, not the one given with -p.
  ASSERT_TRUE(second.start(kProgram, {"-p", std::to_string(freePort())}, work, box.environment(0), output));
  int status = -1;
  ASSERT_TRUE(second.waitForExit(kStartLimitMs, &status));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(sandbox::readFile(output),
            "Varlume is already running for this user, listening on 127.0.0.1 port " + std::to_string(port) +
                ". This start ends; the running instance is left as it is.\n");
  // The log is unchanged byte for byte: the second start neither emptied nor rewrote it.
  EXPECT_EQ(sandbox::readFile(logPath()), runningLog);
  EXPECT_TRUE(running.running());
  // A successful connection to the first port shows that the instance still accepts browsers.
  const int client = proxytest::connectLoopback(port);
  EXPECT_GE(client, 0);
  proxytest::closeConnection(client);
}

TEST_F(Startup, AStartThatCannotListenStopsTheServicesItBegan) {
  servicetest::VLServiceCopies services;
  ASSERT_TRUE(services.copy(box, {"varlumefile", "varlumeevent"}));
  // Binding port 0 lets the system pick a free port. Listening on it then keeps the program from
  // listening there, and the user file names that port.
  const platform::Socket taken = platform::tcpSocket();
  ASSERT_TRUE(platform::bindSocket(taken, platform::kLoopbackAddress, 0));
  ASSERT_TRUE(platform::listenSocket(taken, 1));
  const int port = platform::localPort(taken);
  // The services base is chosen so that base and base+3, the two ports checked below, are free.
  const int base = proxytest::freeServicesBase({0, 3});
  sandbox::writeFile(userFolder() + "varlume.config", configurationText(port, base, freePort()));

  StartResult result = run({});
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.status, 1);
  const std::string line =
      "Could not listen for browser connections on 127.0.0.1 port " + std::to_string(port) + ". Varlume aborting.";
  EXPECT_EQ(result.log, kLogStart + line + "\n");
  EXPECT_NE(result.output.find(line), std::string::npos) << result.output;
  // The services it began are gone, and their ports are free again.
  EXPECT_TRUE(sandbox::waitUntil([&] { return !services.anyRunning(); }, 10000));
  EXPECT_FALSE(servicetest::isListening(base));
  EXPECT_FALSE(servicetest::isListening(base + 3));
  // The taken socket stays open until the end, so the port stays unavailable for the whole start.
  platform::closeSocket(taken);
}

// The bare sandbox has no portal page, services or rule files. The start still reaches the
// listener and writes one warning for each missing item, in this order.
TEST_F(Startup, AStartWarnsOfEachFileAndServiceItLacksAndGoesOn) {
  const int port = freePort();
  const std::string local = sandbox::programsForm(userFolder());
  const std::string common = sandbox::programsForm(allUsersFolder());
  const std::string programs = sandbox::programsForm(box.programFiles()) + "\\Varlume\\";
  const std::string portal =
      sandbox::programsForm(user().documents) + "\\Varlume\\varlume.internal\\varlumeportal.html";
  // ended is false: the start went on to serve and was stopped by run().
  StartResult bare = run({"-p", std::to_string(port)});
  EXPECT_FALSE(bare.ended);
  EXPECT_EQ(bare.log, completeLog(0, {port}));
  EXPECT_EQ(bare.warnings,
            "Warning: the portal page [" + portal +
                "] is missing: a site that cannot be reached gets no portal page. Start-up goes on.\n"
                "Warning: the service program varlumefile is missing from [" + programs +
                "]: pages get no answer from its service. Start-up goes on.\n"
                "Warning: the service program varlumeevent is missing from [" + programs +
                "]: pages get no answer from its service. Start-up goes on.\n"
                "Warning: the cache rule file CacheTypes.txt is missing from [" + local + "] and [" + common +
                "]: the built-in cache rules apply. Start-up goes on.\n"
                "Warning: the cache rule file CacheDomains.txt is missing from [" + local + "] and [" + common +
                "]: the built-in cache rules apply. Start-up goes on.\n");

  // Installed as shipped: the data files beside the program, the services in
  // the program folder.
  servicetest::VLServiceCopies services;
  ASSERT_TRUE(services.copy(box, {"varlumefile", "varlumeevent"}));
  for (const char* name : {"varlumeportal.html", "CacheTypes.txt", "CacheDomains.txt"}) {
    std::filesystem::copy_file(std::string(VARLUME_SOURCE_DIR "/data/") + name, work + "/" + name);
  }
  // The real services then run: on ports nobody else uses.
  const int base = proxytest::freeServicesBase({0, 3});
  sandbox::writeFile(userFolder() + "varlume.config", configurationText(port, base, 50000));
  StartResult installed = run({"-p", std::to_string(port)});
  EXPECT_EQ(installed.log, completeLog(0, {port, base}));
  EXPECT_EQ(installed.warnings, "");
}

// With the real services installed, the start writes three terminal lines: the port to set in the
// browser, the log path, and the diagnostics folder under the user's home.
TEST_F(Startup, TheTerminalShowsThePortToSetAndWhereTheLogsAre) {
  servicetest::VLServiceCopies services;
  ASSERT_TRUE(services.copy(box, {"varlumefile", "varlumeevent"}));
  const int port = freePort();
  const int base = proxytest::freeServicesBase({0, 3});
  sandbox::writeFile(userFolder() + "varlume.config", configurationText(port, base, 50000));
  VLChildProgram child;
  const std::string output = box.root() + "/terminal.txt";
  ASSERT_TRUE(child.start(kProgram, {}, work, box.environment(0), output));
  const std::string state = user().home + "/.local/state/varlume";
  const std::string expected =
      "Varlume is serving on 127.0.0.1 port " + std::to_string(port) +
      ". Set your browser's HTTP proxy to 127.0.0.1, port " + std::to_string(port) + ".\n"
      "Start-up log: " + user().documents + "/VarlumeStartupLog.txt\n"
      "Services' diagnostics: " + state + "\n";
  // The output is compared whole, so no other line may appear before or after the three.
  EXPECT_TRUE(sandbox::waitUntil([&] { return sandbox::readFile(output).value_or("") == expected; }, kStartLimitMs))
      << sandbox::readFile(output).value_or("");
  const std::string log = sandbox::readFile(logPath()).value_or("");
  // The note names one log per service in that folder.
  EXPECT_EQ(startuplog::notes(log), "Note: the services write their diagnostics to [" + state +
                                        "/varlumefile.log] and [" + state + "/varlumeevent.log].\n")
      << log;
  // The services made their logs, private to the user.
  EXPECT_TRUE(sandbox::waitUntil([&] { return sandbox::isFile(state + "/varlumeevent.log"); }, kStartLimitMs));
  // Only permission bits are compared: 0700 for the state folder and 0600 for the event log, so
  // other users can neither list nor read them.
  struct stat folder {};
  struct stat file {};
  ASSERT_EQ(::stat(state.c_str(), &folder), 0);
  ASSERT_EQ(::stat((state + "/varlumeevent.log").c_str(), &file), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  // The child is stopped explicitly, because this test does not go through run().
  child.stop();
}

// How another user of the machine may change a file of the all-users folder.
struct SharedCase {
  const char* name;
  // needsRoot cases are skipped when the test runs without an effective user id of 0.
  bool needsRoot;  // takes another user's id
  // Applied to the all-users folder and to each file in it.
  bool (*share)(const std::string& folder, const std::string& file);
};

// Gives gtest the case name when a failing parameter is printed.
void PrintTo(const SharedCase& c, std::ostream* out) { *out << c.name; }

// Three cases change modes only: a file at 0664 writable by its group, a file at 0646 writable by
// others, and the folder at 02775, group-writable with the set-group-id bit. The fourth hands the
// file to kOtherUser.
const SharedCase kSharedCases[] = {
    {"GroupWritableFile", false,
     [](const std::string&, const std::string& file) { return ::chmod(file.c_str(), 0664) == 0; }},
    {"OtherWritableFile", false,
     [](const std::string&, const std::string& file) { return ::chmod(file.c_str(), 0646) == 0; }},
    {"GroupWritableFolder", false,
     [](const std::string& folder, const std::string&) { return ::chmod(folder.c_str(), 02775) == 0; }},
    {"AnotherUsersFile", true,
     [](const std::string&, const std::string& file) {
       return ::chown(file.c_str(), testsupport::kOtherUser, testsupport::kOtherUser) == 0;
     }},
};

// Runs the fixture once per SharedCase; GetParam() yields the case.
class SharedAllUsersFolder : public Startup, public ::testing::WithParamInterface<SharedCase> {};

// Another user's varlume.config never gives this user an upstream proxy (it
// would see every request): a first start takes only its port set. Another
// user's rule file is not read; the warning line says so.
TEST_P(SharedAllUsersFolder, AFirstStartTakesOnlyThePortSetAndNoRuleFile) {
  const SharedCase& c = GetParam();
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const int port = freePort();
  const int upstream = freePort();
  // The shared file names this start's port and an upstream proxy on 127.0.0.1. The user's file
  // must end with only the port set, proxy port 0 and an empty host, which is exactly
  // configurationText(port, 45000, 50000).
  const std::string seeded = "varlume=" + std::to_string(port) + "&proxyport=" +
                             std::to_string(upstream) +
                             "&proxyhost=127.0.0.1&varlumeservices=45000&varlumeinternal=50000&range=500\r\n";
  const std::string folder = allUsersFolder();
  ASSERT_TRUE(sandbox::writeFile(folder + "varlume.config", seeded));
  ASSERT_TRUE(sandbox::writeFile(folder + "CacheTypes.txt", "JS=TRUE\r\n"));
  // The shared rule file and the shipped copy differ in content, so the warning can say which one
  // is read.
  ASSERT_TRUE(sandbox::writeFile(work + "/CacheTypes.txt", "GIF\r\n"));  // the shipped copy
  // The same change is applied for each file; in the folder case it changes the folder each time.
  for (const char* name : {"varlume.config", "CacheTypes.txt"}) {
    ASSERT_TRUE(c.share(folder, folder + name)) << name;
  }

  StartResult result = run({});
  // The start must still reach the listener; a failure shows its output.
  EXPECT_FALSE(result.ended) << result.output;
  EXPECT_EQ(result.log, completeLog(0, {port}));
  EXPECT_EQ(sandbox::readFile(userFolder() + "varlume.config"), configurationText(port, 45000, 50000));
  const std::string common = sandbox::programsForm(folder);
  EXPECT_NE(result.warnings.find("Warning: the cache rule file [" + common +
                                 "CacheTypes.txt] can be changed by other users: the shipped copy "
                                 "is read in its place. Start-up goes on.\n"),
            std::string::npos)
      << result.warnings;
  ::chmod(folder.c_str(), 0755);
}

// Each test name ends with its case name, for example
// AnotherUser/SharedAllUsersFolder.AFirstStartTakesOnlyThePortSetAndNoRuleFile/GroupWritableFile.
INSTANTIATE_TEST_SUITE_P(AnotherUser, SharedAllUsersFolder, ::testing::ValuesIn(kSharedCases),
                         [](const ::testing::TestParamInfo<SharedCase>& info) {
                           return std::string(info.param.name);
                         });

// Gives `path` and everything below it to `uid`.
void giveTo(const std::string& path, uid_t uid) {
  // lchown changes symbolic links themselves rather than their targets. A failed ASSERT here
  // returns only from giveTo, and the calling test goes on.
  ASSERT_EQ(::chown(path.c_str(), uid, uid), 0) << path;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
  }
}

// The machine's shared all-users folder as set-up makes it: root's, sticky
// and open to all, holding root's varlume.config and its lock that every
// user may write. Each user's first start (root's, then another user's)
// takes the next port set from it and advances it for the user after, with
// no set-up of its own.
TEST_F(Startup, EachUsersFirstStartTakesTheNextSetFromTheMachineFolder) {
  if (!testsupport::canActAsOtherUser()) GTEST_SKIP() << "a second user id needs root";
  // The sandbox root and work become 0755 so the other user can reach the program's working
  // folder.
  ASSERT_EQ(::chmod(box.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(work.c_str(), 0755), 0);
  const std::string shared = allUsersFolder() + "varlume.config";
  const std::string lock = allUsersFolder() + "varlume.config.lock";
  ASSERT_TRUE(sandbox::writeFile(shared, kFirstSet));
  ASSERT_TRUE(sandbox::writeFile(lock, ""));
  // commonAppData is made 0755 and the Varlume folder under it 01777. Any user may create files
  // there, but the sticky bit keeps users from removing or renaming other users' files. Both files
  // are 0666, so each user may write them.
  ASSERT_EQ(::chmod(box.commonAppData().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(allUsersFolder().c_str(), 01777), 0);
  for (const std::string& file : {shared, lock}) ASSERT_EQ(::chmod(file.c_str(), 0666), 0);

  // Root starts first and takes the first set, then the other user takes the second, leaving the
  // third in the shared file.
  const uid_t users[] = {0, testsupport::kOtherUser};
  const std::string* expected[] = {&kFirstSet, &kSecondSet};
  for (int index = 0; index < 2; ++index) {
    SCOPED_TRACE("user " + std::to_string(users[index]));
    user(index);
    // Each user's sandbox folder is handed to the user that runs, so that start can write its log
    // and user file.
    giveTo(box.root() + "/user" + std::to_string(index), users[index]);
    // -h ends the start right after the configuration was loaded.
    const std::string output = box.root() + "/output" + std::to_string(index) + ".txt";
    // runAsUser's result is compared with 1, the status that -h ends with.
    EXPECT_EQ(testsupport::runAsUser(users[index], kProgram, {"-h"}, work, box.environment(index), output,
                                     kStartLimitMs),
              1)
        << sandbox::readFile(output).value_or("");
    EXPECT_EQ(sandbox::readFile(logPath(index)), kLogStart + kUsage);
    EXPECT_EQ(sandbox::readFile(userFolder(index) + "varlume.config"), *expected[index]);
  }
  // After the two starts, the shared file holds the third set.
  EXPECT_EQ(sandbox::readFile(shared), kThirdSet);
  // Rewritten in place, with no copy left beside it.
  EXPECT_EQ(sandbox::folderNames(allUsersFolder()),
            (std::vector<std::string>{"varlume.config", "varlume.config.lock"}));
  // The file must still be root's with mode 0666. Rewriting it in place keeps its owner and mode,
  // where a new file made by the other user would be owned by that user.
  struct stat info;
  ASSERT_EQ(::stat(shared.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
}

}  // namespace
