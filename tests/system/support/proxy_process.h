// The real varlume for the proxy's system tests: started in a sandbox with a
// user configuration of free loopback ports (listening port, services base
// port, notification ports), waited for until it accepts connections, and
// killed by the destructor. Also a raw loopback client for exact bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace proxytest {

// The share of the programs' long waits a start after shortenWaits keeps: a
// silent server is given up after 9 s instead of 45 s, a part still arriving
// is announced every 3 s instead of 15 s.
constexpr int kShortWaitPercent = 20;

class VLProxyProcess {
 public:
  VLProxyProcess() = default;
  ~VLProxyProcess();

  // Writes the user's varlume.config (services at servicesPort + offset)
  // and starts varlume with `arguments`; true once it accepts connections.
  bool start(sandbox::VLSandbox& box, int servicesPort, const std::vector<std::string>& arguments = {});
  // Further key=value pairs for the configuration the next start writes.
  void addConfiguration(const std::string& pairs) { extraConfiguration_ += "&" + pairs; }
  // The next start waits `percent` of its long waits (for a silent server,
  // between announced parts, a kept browser connection), for a test that
  // would wait them out.
  void shortenWaits(int percent = kShortWaitPercent) { waitPercent_ = percent; }
  // The next start's notice range: the entries it can make are bounded by
  // its ports (range + 1).
  void setNoticeRange(int range) { noticeRange_ = range; }
  int port() const { return port_; }
  // The program's process id; -1 before a start.
  pid_t pid() const { return child_.pid(); }
  // The first port of the notification listeners' range, and the range.
  int internalPort() const { return internal_; }
  static int internalRange();
  // The program's resident memory in KB (0 when it cannot be read).
  long residentKb() const;
  // The user's temporary folder (system form, ending with "/").
  const std::string& tempFolder() const { return tempFolder_; }
  // The part files ("vl*.tmp") in the temporary folder.
  std::vector<std::string> partFiles() const;
  // The bytes those part files hold (one gone meanwhile counts nothing).
  std::uintmax_t partFileBytes() const;

 private:
  sandbox::VLChildProgram child_;
  int port_ = 0;
  int internal_ = 0;
  std::string tempFolder_;
  std::string extraConfiguration_;
  int waitPercent_ = 0;
  int noticeRange_ = -1;
};


// Passes once no part file is left in the proxy's temporary folder (within
// five seconds); the failure names the files left.
::testing::AssertionResult noPartFilesLeft(const VLProxyProcess& proxy);

// A base port p with p + each offset free, bound to nothing right now.
int freeServicesBase(const std::vector<int>& offsets);

// Connects to 127.0.0.1:port; -1 on failure.
int connectLoopback(int port);
// Sends all bytes; false on failure.
bool sendText(int socket, const std::string& text);
// Reads until `wanted` bytes arrived, the peer closed or timeoutMs passed.
std::string receiveUpTo(int socket, std::size_t wanted, int timeoutMs);
// One connection: sends `request` and reads as receiveUpTo does.
std::string exchange(int port, const std::string& request, std::size_t wanted, int timeoutMs);
// Where the answer that begins at `from` in `data` ends (one past its last
// byte), interim heads (1xx but 101) with it: after the head for an answer
// to HEAD (`head`) or one of 1xx, 204 or 304, else after its chunked or
// Content-Length body. npos while it is incomplete, or when it has no length
// and so runs until the close.
std::size_t answerEnd(const std::string& data, std::size_t from, bool head = false);
// For each request of `requests` (heads, each followed by its Content-Length
// body), whether it is a HEAD: what receiveAnswers expects.
std::vector<bool> answersFor(const std::string& requests);
// Reads until an answer for each of `heads` (true: an answer to HEAD)
// arrived whole (see answerEnd), the peer closed or timeoutMs passed: a kept
// connection ends the read at its last answer.
std::string receiveAnswers(int socket, const std::vector<bool>& heads, int timeoutMs);
std::string receiveAnswer(int socket, int timeoutMs, bool head = false);
// One connection: sends `requests` and reads their answers as
// receiveAnswers does; `heads` when the requests are no plain sequence.
std::string exchangeAnswers(int port, const std::string& requests, int timeoutMs);
std::string exchangeAnswers(int port, const std::string& requests, const std::vector<bool>& heads,
                            int timeoutMs);
// One connection: sends `requests`, ends its sending side and reads until
// the close (or timeoutMs): the proxy delivers the answers due and then
// ends the connection, so the read holds every answer and nothing else.
// For answers that come at once: after the end of input, an answer that
// makes no progress for a second is given up.
std::string exchangeToClose(int port, const std::string& requests, int timeoutMs);
void closeConnection(int socket);

}  // namespace proxytest
