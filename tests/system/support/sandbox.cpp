/*
 * Builds and removes a throwaway folder tree that child programs see as their users' folders, and
 * starts, waits for and kills those programs. VLSandbox makes its root with mkdtemp, adds the
 * shared folders and a hosts file, creates user folders lazily, and builds each child's
 * environment from the parent's with the folder variables replaced; its destructor deletes the
 * tree. VLChildProgram wraps posix_spawn, tracks one pid at a time and reaps it through
 * waitForExit, running or stop, caching the exit status. Free functions for port search, polling
 * and files serve both classes and the tests.
 */
#include "support/sandbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

// The process's own environment, filtered into each child's by environment().
extern char** environ;

namespace sandbox {

namespace fs = std::filesystem;

VLSandbox::VLSandbox() {
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy;
  // when it fails root_ stays empty and the destructor removes nothing.
  std::string pattern = (fs::temp_directory_path() / "varlume-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) != nullptr) root_ = buffer.data();
  common_ = makeFolder("common");
  programs_ = makeFolder("programs");
  // The names of this machine's hosts file, and no others: what the
  // programs would find without asking a name server.
  hosts_ = root_ + "/hosts";
  // The localhost lines come first, then the machine's hosts file, or nothing when it cannot be
  // read.
  writeFile(hosts_, "127.0.0.1 localhost\n::1 localhost\n" + readFile("/etc/hosts").value_or(""));
}

VLSandbox::~VLSandbox() {
  if (root_.empty()) return;
  std::error_code ignored;
  // Folders left read-only by a test must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(root_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Owner permissions are added so that remove_all can enter and empty every directory; symbolic
    // links are skipped so nothing outside the tree is changed.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(root_, ignored);
}

std::string VLSandbox::makeFolder(const std::string& relative) {
  std::string path = root_ + "/" + relative;
  std::error_code ignored;
  // Creation errors are ignored; the path is returned either way.
  fs::create_directories(path, ignored);
  return path;
}

const VLSandboxUser& VLSandbox::user(int index) {
  // Users are made on demand up to index: a first user(2) creates user0, user1 and user2. Adding
  // users can reallocate users_, so a reference from an earlier call must not be held across a
  // call with a higher index.
  while (static_cast<int>(users_.size()) <= index) {
    std::string base = "user" + std::to_string(users_.size()) + "/";
    VLSandboxUser user;
    user.home = makeFolder(base + "home");
    user.documents = makeFolder(base + "documents");
    user.appData = makeFolder(base + "appdata");
    user.localAppData = makeFolder(base + "local");
    users_.push_back(user);
  }
  return users_[index];
}

std::vector<std::string> VLSandbox::environment(int index) {
  const VLSandboxUser& folders = user(index);
  std::vector<std::string> result;
  // The parent's HOME, XDG_ and VARLUME_ entries are dropped so that only the values added below
  // reach the child; other entries keep their order.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (text.rfind("HOME=", 0) == 0 || text.rfind("XDG_", 0) == 0 ||
        text.rfind("VARLUME_", 0) == 0) {
      continue;
    }
    result.push_back(text);
  }
  result.push_back("HOME=" + folders.home);
  result.push_back("VARLUME_DOCUMENTS_DIR=" + folders.documents);
  result.push_back("VARLUME_APPDATA_DIR=" + folders.appData);
  result.push_back("VARLUME_LOCAL_APPDATA_DIR=" + folders.localAppData);
  result.push_back("VARLUME_COMMON_APPDATA_DIR=" + common_);
  result.push_back("VARLUME_PROGRAM_FILES_DIR=" + programs_);
  result.push_back("VARLUME_HOSTS_FILE=" + hosts_);
  return result;
}

VLChildProgram::~VLChildProgram() { stop(); }

bool VLChildProgram::start(const std::string& path, const std::vector<std::string>& arguments,
                           const std::string& workingFolder,
                           const std::vector<std::string>& environment,
                           const std::string& outputFile) {
  return spawn(path, arguments, workingFolder, environment, outputFile, std::string(), false);
}

bool VLChildProgram::startInGroup(const std::string& path, const std::vector<std::string>& arguments,
                                  const std::string& workingFolder,
                                  const std::vector<std::string>& environment,
                                  const std::string& outputFile, const std::string& errorFile) {
  return spawn(path, arguments, workingFolder, environment, outputFile, errorFile, true);
}

bool VLChildProgram::spawn(const std::string& path, const std::vector<std::string>& arguments,
                           const std::string& workingFolder,
                           const std::vector<std::string>& environment,
                           const std::string& outputFile, const std::string& errorFile,
                           bool ownGroup) {
  // One program per object: another start is refused until the first one is reaped by waitForExit,
  // running or stop.
  if (pid_ > 0) return false;
  std::vector<std::string> argumentTexts;
  argumentTexts.push_back(path);
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv and envp point into argumentTexts and environmentTexts, which must stay alive and
  // unchanged until posix_spawn returns.
  for (std::string& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentTexts = environment;
  std::vector<char*> envp;
  for (std::string& text : environmentTexts) envp.push_back(text.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input reads /dev/null, so a child that reads it sees end of input at once.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (errorFile.empty()) {
    // Shared output is appended to, with standard error duplicated onto it; with a separate error
    // file both files are truncated instead.
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // These dup2 actions run after the opens above, placing each caller descriptor at the program's
  // number.
  for (const auto& [number, descriptor] : handed_) posix_spawn_file_actions_adddup2(&actions, descriptor, number);
  // The working folder is changed in the child before the program runs; addchdir_np is a glibc
  // extension.
  posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's own pid its group id, which is what group_ records below.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // On failure pid_ stays -1, so a later start may try again.
  if (error != 0) return false;
  pid_ = pid;
  group_ = ownGroup ? pid : -1;
  return true;
}

bool VLChildProgram::waitForExit(int timeoutMs, int* exitStatus) {
  // Never started or already reaped: reports the cached status at once, -1 after stop.
  if (pid_ <= 0) {
    if (exitStatus != nullptr) *exitStatus = status_;
    return true;
  }
  bool ended = waitUntil([this] {
    int status = 0;
    pid_t result = waitpid(pid_, &status, WNOHANG);
    // ECHILD means the process can no longer be waited for, so it counts as ended with status -1;
    // an end by a signal also gives -1.
    if (result == pid_ || (result < 0 && errno == ECHILD)) {
      status_ = (result == pid_ && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
      return true;
    }
    return false;
  }, timeoutMs);
  if (ended && exitStatus != nullptr) *exitStatus = status_;
  return ended;
}

// The zero-time wait also reaps a program that has ended and records its status, so pid_ becomes
// -1.
bool VLChildProgram::running() { return pid_ > 0 && !waitForExit(0); }

void VLChildProgram::stop() {
  // A negative pid signals the whole group; this runs even when the program itself was already
  // reaped, so helpers left behind are killed too.
  if (group_ > 0) kill(-group_, SIGKILL);  // helpers may outlive the program
  group_ = -1;
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);  // SIGKILL cannot be caught: this returns
  pid_ = -1;
  status_ = -1;
}

std::vector<int> freeLoopbackPorts(int count) {
  // Ports are drawn at random, each checked free by a bind: the kernel's
  // own choice (port 0) clusters right above any reserved range, so tests
  // running side by side would be handed the same port.
  constexpr int kFrom = kListenerPortsFrom;
  // Ports come from [kListenerPortsFrom, kServicePortsFrom), that is 20000 to 23999, apart from
  // the services' and notice bands.
  constexpr int kTo = kServicePortsFrom;
  // The static generator and mutex make concurrent callers in one process take turns.
  static std::mutex mutex;
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<int> sockets;
  std::vector<int> ports;
  // Up to 1000 draws; fewer than count ports come back when the draws run out or a socket cannot
  // be made.
  for (int attempt = 0; attempt < 1000 && static_cast<int>(ports.size()) < count; ++attempt) {
    const int port = kFrom + static_cast<int>(random() % static_cast<unsigned>(kTo - kFrom));
    if (std::find(ports.begin(), ports.end(), port) != ports.end()) continue;
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) break;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(s);
      continue;
    }
    // Each found port stays bound until the loop ends, and the find above skips repeats, so every
    // returned port is distinct.
    sockets.push_back(s);
    ports.push_back(port);
  }
  // The sockets close before returning, so the ports are known free only at that moment.
  for (int s : sockets) close(s);
  return ports;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The condition is tested before the deadline, so a timeout of 0 still checks it once.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<std::string> readFile(const std::string& path) {
  std::error_code error;
  // Missing files, folders and other non-regular files all give nullopt.
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool writeFile(const std::string& path, const std::string& contents) {
  std::error_code ignored;
  fs::create_directories(fs::path(path).parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  // Success is the stream's state after the flush; errors while making parent folders show up only
  // as a failed open.
  return static_cast<bool>(out.flush());
}

bool shiftModificationTime(const std::string& path, long seconds) {
  std::error_code error;
  const fs::file_time_type time = fs::last_write_time(path, error);
  if (error) return false;
  // E.g. seconds = -3600 moves the time one hour back.
  fs::last_write_time(path, time + std::chrono::seconds(seconds), error);
  return !error;
}

long long modificationTime(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return -1;
  // Whole seconds only; any fraction of a second is dropped.
  return static_cast<long long>(info.st_mtime);
}

bool isFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool isFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

std::vector<std::string> folderNames(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  // The loop stops at the first error and returns what was read so far, sorted.
  for (auto it = fs::directory_iterator(path, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string programsForm(const std::string& systemPath) {
  std::string result = systemPath;
  // E.g. "/tmp/x/common" becomes "\tmp\x\common"; nothing else changes.
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

}  // namespace sandbox
