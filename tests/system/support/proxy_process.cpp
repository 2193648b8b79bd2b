/*
 * Starts the varlume program for a test and talks to it over raw loopback sockets. start picks
 * free ports, writes the user's varlume.config in the sandbox and launches the program through
 * VLChildProgram, then polls until it accepts a connection or ends; the destructor kills it. The
 * part-file and memory queries read the program's temporary folder and /proc while it runs. On the
 * client side, small helpers build on one another: connectLoopback and sendText, a receive loop
 * that stops on a predicate, and HTTP framing (answerEnd, answersFor) that lets receiveAnswers
 * stop right after the expected answers instead of waiting for a close.
 */
#include "support/proxy_process.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "platform/sockets.h"

namespace proxytest {

namespace {

// The program's path, built at compile time by joining the VARLUME_PROGRAM_DIR string with the
// file name.
const std::string kProgram = VARLUME_PROGRAM_DIR "/varlume";
constexpr int kStartLimitMs = 20000;
// The notice range written to the configuration when setNoticeRange was not called, and the room
// kept free above the notification base when that base is drawn.
constexpr int kInternalRange = 200;

// Free for a listener as the programs make them (with SO_REUSEADDR, so the
// closed connections that linger on a port do not count).
bool portIsFree(int port) {
  const int socket = platform::tcpSocket();
  if (socket < 0) return false;
  const bool free = platform::setReuseAddress(socket) &&
                    platform::bindSocket(socket, platform::kLoopbackAddress, port);
  // The probe socket is closed at once, so the port is known free only at that moment; another
  // process may bind it before the program does.
  platform::closeSocket(socket);
  return free;
}

}  // namespace

namespace {

using sandbox::kNoticePortsFrom;
using sandbox::kNoticePortsTo;
using sandbox::kServicePortsFrom;

// Draws up to 200 random bases in [from, to) and returns the first for which every base + offset
// is below 65536 and binds; -1 when none does. E.g. from 24000, to 26990, offsets {0, 5}: base is
// 24000 + r % 2990, say 25100, which passes when both 25100 and 25105 bind. One busy offset
// rejects the whole base.
int freeBaseIn(const std::vector<int>& offsets, int from, int to) {
  std::random_device random;
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int base = from + static_cast<int>(random() % static_cast<unsigned>(to - from));
    bool all = true;
    for (int offset : offsets) all = all && base + offset < 65536 && portIsFree(base + offset);
    if (all) return base;
  }
  return -1;
}

}  // namespace

int freeServicesBase(const std::vector<int>& offsets) {
  // Services bases are drawn from kServicePortsFrom up to kNoticePortsFrom - 10, so they stay
  // below the notification band.
  return freeBaseIn(offsets, kServicePortsFrom, kNoticePortsFrom - 10);
}

VLProxyProcess::~VLProxyProcess() {
  if (child_.running()) child_.stop();
}

bool VLProxyProcess::start(sandbox::VLSandbox& box, int servicesPort,
                           const std::vector<std::string>& arguments) {
  const std::vector<int> ports = sandbox::freeLoopbackPorts(2);
  // The listening port goes both into the configuration (varlume=) and onto the command line (-p).
  port_ = ports.at(0);
  // A negative noticeRange_ means setNoticeRange was not called.
  const int range = noticeRange_ >= 0 ? noticeRange_ : kInternalRange;
  // Four consecutive ports from the notice band must be free, and the base stays kInternalRange
  // below kNoticePortsTo.
  const int internal = freeBaseIn({0, 1, 2, 3}, kNoticePortsFrom, kNoticePortsTo - kInternalRange);
  internal_ = internal;
  const sandbox::VLSandboxUser& user = box.user(0);
  tempFolder_ = user.localAppData + "/Varlume/Temp/";
  // One line of &-joined key=value pairs ended by CRLF; extraConfiguration_ already begins with
  // '&' (see addConfiguration), so its pairs append directly. E.g. port 20123, services 24500,
  // internal 27300, range 200 give
  // varlume=20123&proxyport=0&proxyhost=&varlumeservices=24500&varlumeinternal=27300&range=200.
  const std::string config = "varlume=" + std::to_string(port_) +
                             "&proxyport=0&proxyhost=&varlumeservices=" +
                             std::to_string(servicesPort) + "&varlumeinternal=" +
                             std::to_string(internal) + "&range=" +
                             std::to_string(range) + extraConfiguration_ + "\r\n";
  if (!sandbox::writeFile(user.localAppData + "/Varlume/varlume.config", config)) return false;
  std::vector<std::string> all = {"-p", std::to_string(port_)};
  all.insert(all.end(), arguments.begin(), arguments.end());
  const std::string work = box.makeFolder("work");
  std::vector<std::string> environment = box.environment(0);
  // Set only after shortenWaits; environment() has already dropped every inherited VARLUME_ entry,
  // so the parent's own value never reaches the program.
  if (waitPercent_ > 0) environment.push_back("VARLUME_WAIT_PERCENT=" + std::to_string(waitPercent_));
  // The program's output and errors are appended to proxy-output.txt in the sandbox root.
  if (!child_.start(kProgram, all, work, environment, box.root() + "/proxy-output.txt")) {
    return false;
  }
  // The poll ends either when a connection is accepted or when the program has already exited; the
  // trailing running() check turns the second case, and a timeout, into failure.
  return sandbox::waitUntil(
      [&] {
        if (!child_.running()) return true;
        const int socket = connectLoopback(port_);
        if (socket < 0) return false;
        closeConnection(socket);
        return true;
      },
      kStartLimitMs) &&
         child_.running();
}

::testing::AssertionResult noPartFilesLeft(const VLProxyProcess& proxy) {
  // Parts an origin still sends after an answer was given up go as they are
  // announced: on a loaded machine that can take a while.
  if (sandbox::waitUntil([&] { return proxy.partFiles().empty(); }, 30000)) {
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  // The names come from a fresh listing taken after the wait, so they are the files left at that
  // moment.
  failure << "part files left:";
  for (const std::string& name : proxy.partFiles()) failure << " " << name;
  return failure;
}

std::uintmax_t VLProxyProcess::partFileBytes() const {
  std::uintmax_t bytes = 0;
  std::error_code error;
  for (const std::string& name : partFiles()) {
    // A file removed between the listing and file_size sets the error and is left out of the sum.
    const std::uintmax_t size = std::filesystem::file_size(tempFolder_ + name, error);
    if (!error) bytes += size;
  }
  return bytes;
}

std::vector<std::string> VLProxyProcess::partFiles() const {
  std::vector<std::string> names;
  for (const std::string& name : sandbox::folderNames(tempFolder_)) {
    // Names starting with "vl" and ending with ".tmp", longer than 4 so that the suffix check
    // fits: "vl1.tmp" counts, "x.tmp" does not. The order is folderNames' sorted order.
    if (name.rfind("vl", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") {
      names.push_back(name);
    }
  }
  return names;
}

int connectLoopback(int port) {
  const int socket = platform::tcpSocket();
  if (socket < 0) return -1;
  // On a failed connect the socket is closed, so no descriptor is left open; the last argument is
  // the platform call's own limit.
  if (!platform::connectSocket(socket, "127.0.0.1", port, 5)) {
    platform::closeSocket(socket);
    return -1;
  }
  return socket;
}

bool sendText(int socket, const std::string& text) {
  return platform::sendAll(socket, text.data(), text.size(), 20000);
}

namespace {

// Reads until `enough` holds for what arrived, the peer closed or timeoutMs
// passed.
std::string receiveUntil(int socket, int timeoutMs, const std::function<bool(const std::string&)>& enough) {
  std::string data;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // enough is tested before any read, so a predicate that already holds for the empty string
  // returns without waiting.
  while (!enough(data)) {
    // The remaining time is recomputed each round, so timeoutMs bounds the whole read, not each
    // poll.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    platform::PollEntry wait{socket, platform::kPollReadable, 0};
    if (platform::pollSockets(&wait, 1, static_cast<int>(left)) <= 0) break;
    char chunk[65536];
    const int got = platform::receiveBytes(socket, chunk, sizeof chunk);
    // 0 means the peer closed and a negative value means a receive error; either one ends the read
    // with what has arrived.
    if (got <= 0) break;
    data.append(chunk, static_cast<std::size_t>(got));
  }
  return data;
}

// One connection: sends `request`, has `read` read the answer and closes.
std::string exchangeWith(int port, const std::string& request, const std::function<std::string(int)>& read) {
  const int socket = connectLoopback(port);
  // A marker that differs from the empty string a failed send or an empty read gives.
  if (socket < 0) return "<no connection>";
  std::string answer;
  // read runs only when the whole request went out.
  if (sendText(socket, request)) answer = read(socket);
  closeConnection(socket);
  return answer;
}

}  // namespace

std::string receiveUpTo(int socket, std::size_t wanted, int timeoutMs) {
  // With wanted = npos the predicate never holds, so only a close or the timeout ends the read, as
  // exchangeToClose relies on.
  return receiveUntil(socket, timeoutMs, [wanted](const std::string& data) { return data.size() >= wanted; });
}

std::string exchange(int port, const std::string& request, std::size_t wanted, int timeoutMs) {
  return exchangeWith(port, request, [&](int socket) { return receiveUpTo(socket, wanted, timeoutMs); });
}

namespace {

// The value of the head's first `name` line (upper-case, with its colon),
// trimmed and upper-cased; whether there is one.
bool headerValue(const std::string& head, const std::string& name, std::string& value) {
  // The search starts at the first CRLF, so the status or request line is never matched as a
  // header.
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const std::size_t end = head.find("\r\n", at + 2);
    std::string line = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
    // Upper-casing the line makes the match case-insensitive, which is why name must be passed in
    // upper case; the value comes back upper-cased too.
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (line.rfind(name, 0) == 0) {
      const std::size_t first = line.find_first_not_of(" \t", name.size());
      // Spaces and tabs around the value are trimmed: "CONTENT-LENGTH:  12 " gives "12".
      value = first == std::string::npos ? std::string() : line.substr(first, line.find_last_not_of(" \t") - first + 1);
      return true;
    }
    at = end;
  }
  return false;
}

// Where a chunked body that begins at `from` ends, its trailer with it.
std::size_t chunkedEnd(const std::string& data, std::size_t from) {
  std::size_t at = from;
  for (;;) {
    const std::size_t lineEnd = data.find("\r\n", at);
    if (lineEnd == std::string::npos) return std::string::npos;
    // strtoull stops at the first non-hex character, so a chunk extension after ';' does not
    // change the size.
    const std::uint64_t size = std::strtoull(data.substr(at, lineEnd - at).c_str(), nullptr, 16);
    if (size == 0) {
      // The trailer lines, up to the empty one.
      std::size_t line = lineEnd + 2;
      for (;;) {
        const std::size_t end = data.find("\r\n", line);
        if (end == std::string::npos) return std::string::npos;
        if (end == line) return end + 2;
        line = end + 2;
      }
    }
    // Skips the size line, the data and its CRLF. E.g. "5\r\nhello\r\n0\r\n\r\n": size 5 moves at
    // from 0 to 10, the 0 line ends at 11, the empty trailer line sits at 13, so the end is 15.
    at = lineEnd + 2 + size + 2;
    // A body that has not fully arrived gives npos, so callers keep reading.
    if (at > data.size()) return std::string::npos;
  }
}

}  // namespace

std::size_t answerEnd(const std::string& data, std::size_t from, bool head) {
  for (;;) {
    const std::size_t headEnd = data.find("\r\n\r\n", from);
    // Twelve bytes cover "HTTP/1.1 200", whose status digits sit at offsets 9 to 11 from the
    // answer's start.
    if (headEnd == std::string::npos || data.size() < from + 12) return std::string::npos;
    const std::size_t bodyStart = headEnd + 4;
    const int status = std::atoi(data.substr(from + 9, 3).c_str());
    // 101 is taken as a final answer, while other 1xx heads are skipped and the answer after them
    // is parsed.
    if (status >= 100 && status < 200 && status != 101) {
      from = bodyStart;  // an interim head: the answer follows
      continue;
    }
    // These answers carry no body, so they end with their head.
    if (head || status < 200 || status == 204 || status == 304) return bodyStart;
    const std::string headText = data.substr(from, headEnd - from);
    std::string value;
    // Any Transfer-Encoding other than identity is read as chunked.
    if (headerValue(headText, "TRANSFER-ENCODING:", value) && value != "IDENTITY") {
      return chunkedEnd(data, bodyStart);
    }
    if (!headerValue(headText, "CONTENT-LENGTH:", value)) return std::string::npos;
    const std::size_t end = bodyStart + static_cast<std::size_t>(std::strtoull(value.c_str(), nullptr, 10));
    // E.g. a head ending at 40 with Content-Length 10 ends at 50, and only once data holds those
    // 50 bytes.
    return end <= data.size() ? end : std::string::npos;
  }
}

std::vector<bool> answersFor(const std::string& requests) {
  std::vector<bool> heads;
  std::size_t at = 0;
  while (at < requests.size()) {
    const std::size_t headEnd = requests.find("\r\n\r\n", at);
    if (headEnd == std::string::npos) break;
    // Only a request line that starts with "HEAD " counts, compared case-sensitively.
    heads.push_back(requests.compare(at, 5, "HEAD ") == 0);
    std::string length;
    const std::string head = requests.substr(at, headEnd - at);
    // A request body is skipped by its Content-Length: "POST ... Content-Length: 3\r\n\r\nabc"
    // moves at past "abc" to the next request.
    at = headEnd + 4 + (headerValue(head, "CONTENT-LENGTH:", length) ? std::strtoull(length.c_str(), nullptr, 10) : 0);
  }
  return heads;
}

std::string receiveAnswers(int socket, const std::vector<bool>& heads, int timeoutMs) {
  // answerStart and whole persist across calls of the predicate, so each new chunk resumes after
  // the last whole answer instead of parsing again from the start.
  std::size_t answerStart = 0;
  std::size_t whole = 0;
  return receiveUntil(socket, timeoutMs, [&](const std::string& data) {
    for (std::size_t end;
         whole < heads.size() && (end = answerEnd(data, answerStart, heads[whole])) != std::string::npos;) {
      answerStart = end;
      ++whole;
    }
    return whole >= heads.size();
  });
}

std::string receiveAnswer(int socket, int timeoutMs, bool head) {
  return receiveAnswers(socket, {head}, timeoutMs);
}

std::string exchangeAnswers(int port, const std::string& requests, const std::vector<bool>& heads,
                            int timeoutMs) {
  return exchangeWith(port, requests, [&](int socket) { return receiveAnswers(socket, heads, timeoutMs); });
}

std::string exchangeAnswers(int port, const std::string& requests, int timeoutMs) {
  // Derives from the requests themselves which answers are to HEAD.
  return exchangeAnswers(port, requests, answersFor(requests), timeoutMs);
}

std::string exchangeToClose(int port, const std::string& requests, int timeoutMs) {
  return exchangeWith(port, requests, [&](int socket) {
    // Half-closing the sending side tells the proxy that no more requests come; if that fails the
    // result is empty.
    if (!platform::shutdownSocket(socket, platform::ShutdownHow::Send)) return std::string();
    return receiveUpTo(socket, std::string::npos, timeoutMs);
  });
}

void closeConnection(int socket) {
  // The shutdown ends both directions even when another descriptor still refers to the socket.
  platform::shutdownSocket(socket, platform::ShutdownHow::Both);
  platform::closeSocket(socket);
}

// The default range constant, not a range set with setNoticeRange.
int VLProxyProcess::internalRange() { return kInternalRange; }

long VLProxyProcess::residentKb() const {
  // Before a start the pid is -1, the file does not open, and the result is 0.
  std::ifstream status("/proc/" + std::to_string(child_.pid()) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The number after "VmRSS:" is the kB figure /proc reports; strtol skips the spaces before it.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

}  // namespace proxytest
