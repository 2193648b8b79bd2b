/*
 * Starts a service program as sandbox user 0 and reads back what it leaves behind. `start` first
 * optionally writes that user's varlume.config naming the services base, writes a service key when
 * none can be read, then runs the program in the sandbox's "work" folder with the sandbox
 * environment plus any overrides, and optionally waits for its port. `output` and `diagnostics`
 * read the files whose paths `start` recorded. The free functions read the same key file to build
 * keyed requests for tests that talk to a service directly.
 */
#include "support/service_process.h"

#include <filesystem>

#include "support/proxy_process.h"
#include "support/service_key_text.h"

namespace servicetest {

namespace {
// How long `start` waits, in milliseconds, for the port to accept a connection or for the program
// to end.
constexpr int kStartLimitMs = 20000;
}  // namespace

VLServiceProcess::~VLServiceProcess() {
  // Only a child still running is stopped, so a program that already ended is left alone.
  if (child_.running()) child_.stop();
}

bool VLServiceProcess::start(sandbox::VLSandbox& box, const std::string& program, int servicesBase,
                             int listenPort, const std::vector<std::string>& arguments,
                             bool writeConfiguration) {
  const sandbox::VLSandboxUser& user = box.user(0);
  if (writeConfiguration) {
    // Only varlumeservices varies between tests; the line ends in CRLF like the proxy's own
    // configuration.
    const std::string config = "varlume=8080&proxyport=0&proxyhost=&varlumeservices=" +
                               std::to_string(servicesBase) +
                               "&varlumeinternal=50000&range=500\r\n";
    // A failed write returns false before any program is started.
    if (!sandbox::writeFile(user.localAppData + "/Varlume/varlume.config", config)) return false;
  }
  // A key file that already holds a key is kept; otherwise the folder is made and a new key
  // written.
  if (testsupport::serviceKeyOf(user.localAppData).empty()) {
    std::error_code ignored;
    // Errors here are ignored because the result of writeServiceKey decides the outcome.
    std::filesystem::create_directories(user.localAppData + "/Varlume", ignored);
    if (!testsupport::writeServiceKey(user.localAppData)) return false;
  }
  const std::string work = box.makeFolder("work");
  outputFile_ = box.root() + "/" + program + "-output.txt";
  diagnosticsFile_ = user.home + "/.local/state/varlume/" + program + ".log";
  std::vector<std::string> environment = box.environment(0);
  for (const std::string& entry : overrides_) {
    // The name keeps its '=', so the override "PATH=x" removes "PATH=..." but not "PATHEXT=...".
    const std::string name = entry.substr(0, entry.find('=') + 1);
    // Every entry of that name goes first, so a later override of the same name replaces an
    // earlier one too.
    std::erase_if(environment, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
    environment.push_back(entry);
  }
  if (!child_.start(VARLUME_PROGRAM_DIR "/" + program, arguments, work, environment, outputFile_)) {
    return false;
  }
  if (listenPort == 0) return true;
  // The wait ends early when the child exits, and the final running() check turns that exit into
  // false; a timeout is false as well.
  return sandbox::waitUntil([&] { return !child_.running() || isListening(listenPort); },
                            kStartLimitMs) &&
         child_.running();
}

std::string VLServiceProcess::output() const {
  // A missing or unreadable output file reads as an empty string.
  return sandbox::readFile(outputFile_).value_or(std::string());
}

std::string keyLineOf(sandbox::VLSandbox& box, int user) {
  return serviceKeyLine(testsupport::serviceKeyOf(box.user(user).localAppData));
}

std::string keyedFor(sandbox::VLSandbox& box, const std::string& request, int user) {
  return testsupport::withKeyLine(request, keyLineOf(box, user));
}

std::string keyedHead(sandbox::VLSandbox& box, const std::string& head, int user) {
  // A head that does not end in CRLF is returned unchanged; otherwise the final CRLF comes off,
  // the key line goes after the last header line's end, and the CRLF goes back as the empty line.
  if (head.size() < 2 || head.compare(head.size() - 2, 2, "\r\n") != 0) return head;
  return head.substr(0, head.size() - 2) + keyLineOf(box, user) + "\r\n";
}

std::string VLServiceProcess::diagnostics() const {
  // Like output(), an absent log reads as empty.
  return sandbox::readFile(diagnosticsFile_).value_or(std::string());
}

bool isListening(int port) {
  // A negative socket means nothing accepted; on success the connection is closed at once, because
  // only the accept matters.
  const int socket = proxytest::connectLoopback(port);
  if (socket < 0) return false;
  proxytest::closeConnection(socket);
  return true;
}

}  // namespace servicetest
