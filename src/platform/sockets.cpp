// TCP sockets behind a table of handles. Each open handle owns a shared entry
// that holds the descriptor; every call takes a reference for its duration,
// so closing a handle shuts the socket down at once (waking blocked calls)
// while the descriptor itself is closed only when the last call has left.
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/name_lookup.h"
#include "platform/paths.h"
#include "platform/peer_user.h"

namespace platform {
namespace {

// The error of the calling thread's last failed call, kept per thread like errno and read back
// through lastSocketError; most calls that succeed leave it as it was.
thread_local int lastError = kSocketOk;
// How long acceptSocket sleeps (10 ms) when the process or system has no descriptor left for a
// waiting connection.
constexpr useconds_t kOutOfDescriptorsPauseMicroseconds = 10000;

// The destructor closes the descriptor, so it stays open for as long as any EntryRef to it lives;
// copying is deleted so that no descriptor is ever closed twice.
struct SocketEntry {
  explicit SocketEntry(int fd) : descriptor(fd) {}
  ~SocketEntry() { ::close(descriptor); }
  SocketEntry(const SocketEntry&) = delete;
  SocketEntry& operator=(const SocketEntry&) = delete;

  const int descriptor;
  std::atomic<bool> closed{false};       // closeSocket was called
  std::atomic<bool> sendShutdown{false};  // shutdownSocket(Send or Both)
};
using EntryRef = std::shared_ptr<SocketEntry>;

// Never destroyed: detached threads may still use sockets while the process
// ends.
class HandleTable {
 public:
  // Takes ownership of `descriptor`: when the entry cannot be allocated, the descriptor is closed
  // here and kInvalidSocket comes back. Handles count up from 1 to 0x7FFFFFFF and then wrap to 1,
  // skipping any still open; e.g. after 0x7FFFFFFF the next try is 1, and if 1 is still in use, 2.
  Socket add(int descriptor) {
    EntryRef entry;
    try {
      entry = std::make_shared<SocketEntry>(descriptor);
    } catch (...) {
      ::close(descriptor);
      return kInvalidSocket;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    Socket handle;
    do {
      handle = next_;
      next_ = next_ == 0x7FFFFFFF ? 1 : next_ + 1;
    } while (open_.count(handle) != 0);
    open_.emplace(handle, std::move(entry));
    return handle;
  }

  // Returns a copy of the shared entry, so the caller keeps the descriptor alive even if another
  // thread removes the handle right after the lock is let go.
  EntryRef find(Socket handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = open_.find(handle);
    return found == open_.end() ? EntryRef() : found->second;
  }

  // After this no new call can find the handle, while calls already holding the entry keep it, and
  // its descriptor, until they return.
  EntryRef remove(Socket handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = open_.find(handle);
    if (found == open_.end()) return EntryRef();
    EntryRef entry = std::move(found->second);
    open_.erase(found);
    return entry;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<Socket, EntryRef> open_;
  // The next handle to try; never 0, since it starts at 1 and wraps back to 1.
  Socket next_ = 1;
};

HandleTable& table() {
  static HandleTable* instance = new HandleTable;
  return *instance;
}

// The entry of an open handle, or null with kErrNotSocket.
EntryRef acquire(Socket handle) {
  // kInvalidSocket is refused without touching the table.
  EntryRef entry = handle == kInvalidSocket ? EntryRef() : table().find(handle);
  if (!entry) setLastSocketError(kErrNotSocket);
  return entry;
}

// Both helpers return false, so a bool function can report a failure and set the thread's error in
// one return statement.
bool failWithErrno() {
  setLastSocketError(socketErrorFromErrno(errno));
  return false;
}

bool failWith(int error) {
  setLastSocketError(error);
  return false;
}

// A call that came back while the handle was being closed reports the
// handle as gone rather than whatever the shutdown made of it.
bool closedUnderCall(const EntryRef& entry) {
  // closeSocket sets `closed` before it shuts the socket down, so a call that shutdown woke up
  // sees the flag here.
  if (!entry->closed.load()) return false;
  setLastSocketError(kErrNotSocket);
  return true;
}

// Port 0 passes, which lets bind choose a free port.
bool validPort(int port) { return port >= 0 && port <= 65535; }

int remainingMs(std::int64_t deadline) {
  // Clamped to what poll takes: a deadline already passed gives 0, so poll returns at once and the
  // caller reports a time-out, and more than 0x7FFFFFFF ms is cut to that.
  std::int64_t left = deadline - monotonicMilliseconds();
  if (left <= 0) return 0;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// SIGPIPE blocked for the calling thread, once per thread.
void holdPipeSignalOnThisThread() {
  thread_local bool held = false;
  if (held) return;
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // `held` turns true only when the mask change worked, so a failed attempt is tried again on the
  // thread's next send.
  held = pthread_sigmask(SIG_BLOCK, &pipe, nullptr) == 0;
}

// A SIGPIPE waiting on the calling thread (which holds it blocked) is
// taken away unseen.
void takeBackPipeSignal() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  const timespec none = {0, 0};
  // A zero time-out makes sigtimedwait take a pending SIGPIPE without waiting; with none pending
  // it fails with EAGAIN, which ends the loop, while EINTR tries again.
  while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
  }
}

// Maps getaddrinfo's EAI_ codes onto this module's errors; EAI_SYSTEM means the real cause is in
// errno.
int resolverError(int code) {
  switch (code) {
    case EAI_NONAME: return kErrHostNotFound;
#ifdef EAI_NODATA
    case EAI_NODATA: return kErrNoData;
#endif
    case EAI_AGAIN: return kErrTryAgain;
    case EAI_FAIL: return kErrNoRecovery;
    case EAI_MEMORY: return kErrNoBuffers;
    case EAI_SYSTEM: return socketErrorFromErrno(errno);
    default: return kErrOther;
  }
}

bool resolve(const std::string& host, int port, sockaddr_in& address) {
  if (!host.empty()) {
    const StandInAnswer standIn = standInLookup(host);
    if (standIn.used) {
      for (const HostAddress& found : standIn.addresses) {
        if (found.v6) continue;
        std::memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(found.v4);
        return true;
      }
      return failWith(kErrHostNotFound);
    }
  }
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // The service is always decimal digits, so AI_NUMERICSERV keeps getaddrinfo from looking it up
  // as a name; with an empty host the node is null and, without AI_PASSIVE, getaddrinfo gives a
  // loopback address.
  hints.ai_flags = AI_NUMERICSERV;
  std::string service = std::to_string(port);
  addrinfo* found = nullptr;
  int code = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
  if (code != 0) return failWith(resolverError(code));
  bool okay = false;
  // Only the first IPv4 result is used; it already carries the port from `service`.
  for (addrinfo* item = found; item != nullptr; item = item->ai_next) {
    if (item->ai_family == AF_INET && item->ai_addrlen >= sizeof(sockaddr_in)) {
      std::memcpy(&address, item->ai_addr, sizeof(sockaddr_in));
      okay = true;
      break;
    }
  }
  ::freeaddrinfo(found);
  return okay || failWith(kErrHostNotFound);
}

}  // namespace

// Nothing needs setting up here: the call always returns 0 and, when asked, reports a fixed
// version number.
int socketsStartup(int /*requestedVersion*/, int* grantedVersion) {
  if (grantedVersion != nullptr) *grantedVersion = 0x0202;
  return 0;
}

void socketsCleanup() {}

int lastSocketError() { return lastError; }

void setLastSocketError(int error) { lastError = error; }

// Maps errno values onto this module's codes; ECONNRESET and EPIPE both become a reset, ENOBUFS
// and ENOMEM both no buffers, anything unlisted kErrOther. EAGAIN gets its own case only where it
// differs from EWOULDBLOCK, since two equal case labels would not compile.
int socketErrorFromErrno(int systemError) {
  switch (systemError) {
    case 0: return kSocketOk;
    case EINTR: return kErrInterrupted;
    case EBADF: return kErrBadHandle;
    case EACCES:
    case EPERM: return kErrAccess;
    case EFAULT: return kErrFault;
    case EINVAL: return kErrInvalid;
    case EMFILE:
    case ENFILE: return kErrTooManyOpen;
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case EWOULDBLOCK: return kErrWouldBlock;
    case EINPROGRESS:
    case EALREADY: return kErrInProgress;
    case ENOTSOCK: return kErrNotSocket;
    case EMSGSIZE: return kErrMessageSize;
    case EADDRINUSE: return kErrAddressInUse;
    case EADDRNOTAVAIL: return kErrAddressNotAvailable;
    case ENETDOWN: return kErrNetworkDown;
    case ENETUNREACH: return kErrNetworkUnreachable;
    case ECONNABORTED: return kErrConnectionAborted;
    case ECONNRESET:
    case EPIPE: return kErrConnectionReset;
    case ENOBUFS:
    case ENOMEM: return kErrNoBuffers;
    case EISCONN: return kErrIsConnected;
    case ENOTCONN: return kErrNotConnected;
    case ESHUTDOWN: return kErrShutdown;
    case ETIMEDOUT: return kErrTimedOut;
    case ECONNREFUSED: return kErrConnectionRefused;
    case EHOSTDOWN: return kErrHostDown;
    case EHOSTUNREACH: return kErrHostUnreachable;
    default: return kErrOther;
  }
}

Socket tcpSocket() {
  // SOCK_CLOEXEC keeps the descriptor out of programs this process starts with exec.
  int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (descriptor < 0) {
    failWithErrno();
    return kInvalidSocket;
  }
  Socket handle = table().add(descriptor);
  // add has already closed the descriptor when it fails.
  if (handle == kInvalidSocket) setLastSocketError(kErrNoBuffers);
  return handle;
}

void closeSocket(Socket socket) {
  // Removing the handle first means no call can acquire it from here on; calls already inside it
  // still hold the entry.
  EntryRef entry = socket == kInvalidSocket ? EntryRef() : table().remove(socket);
  if (!entry) {
    setLastSocketError(kErrNotSocket);
    return;
  }
  // `closed` is set before the shutdown so that every blocked call it wakes sees the flag and
  // reports kErrNotSocket rather than an end of stream or a reset.
  entry->closed.store(true);
  ::shutdown(entry->descriptor, SHUT_RDWR);
  // The descriptor closes with the last reference: here, or when the last
  // call still inside it returns.
}

bool shutdownSocket(Socket socket, ShutdownHow how) {
  EntryRef entry = acquire(socket);
  if (!entry) return false;
  int mode = how == ShutdownHow::Receive ? SHUT_RD : how == ShutdownHow::Send ? SHUT_WR : SHUT_RDWR;
  if (::shutdown(entry->descriptor, mode) != 0) return failWithErrno();
  // Noting a shut sending side lets a later EPIPE read as kErrShutdown (see sendError) instead of
  // a reset by the peer.
  if (how != ShutdownHow::Receive) entry->sendShutdown.store(true);
  return true;
}

bool setReuseAddress(Socket socket) {
  EntryRef entry = acquire(socket);
  if (!entry) return false;
  int on = 1;
  if (::setsockopt(entry->descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return failWithErrno();
  return true;
}

bool setLinger(Socket socket, bool on, int seconds) {
  EntryRef entry = acquire(socket);
  if (!entry) return false;
  // A negative linger time is refused before the kernel sees it.
  if (seconds < 0) return failWith(kErrInvalid);
  struct linger value;
  value.l_onoff = on ? 1 : 0;
  value.l_linger = seconds;
  if (::setsockopt(entry->descriptor, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0) return failWithErrno();
  return true;
}

int unsentBytes(Socket socket) {
  EntryRef entry = acquire(socket);
  if (!entry) return -1;
  int queued = 0;
  // SIOCOUTQ gives how many bytes the kernel still holds in the socket's send queue; -1 reports a
  // failure.
  if (::ioctl(entry->descriptor, SIOCOUTQ, &queued) != 0) {
    failWithErrno();
    return -1;
  }
  return queued;
}

bool setNoDelay(Socket socket) {
  EntryRef entry = acquire(socket);
  if (!entry) return false;
  const int on = 1;
  if (::setsockopt(entry->descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return failWithErrno();
  return true;
}

bool sendsAtOnce(Socket socket) {
  EntryRef entry = acquire(socket);
  if (!entry) return false;
  int on = 0;
  socklen_t length = sizeof on;
  if (::getsockopt(entry->descriptor, IPPROTO_TCP, TCP_NODELAY, &on, &length) != 0) return failWithErrno();
  // A failed query also returns false, told apart only by the thread's error.
  return on != 0;
}

bool setBufferSizes(Socket socket, int receiveBytes, int sendBytes) {
  EntryRef entry = acquire(socket);
  if (!entry) return false;
  // The receive size is set first; when it fails, the send size is not tried.
  if (::setsockopt(entry->descriptor, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes) != 0 ||
      ::setsockopt(entry->descriptor, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes) != 0) {
    return failWithErrno();
  }
  return true;
}

bool setBlocking(Socket socket, bool blocking) {
  EntryRef entry = acquire(socket);
  if (!entry) return false;
  int flags = ::fcntl(entry->descriptor, F_GETFL);
  if (flags < 0) return failWithErrno();
  // Only O_NONBLOCK changes; the other status flags are written back as they were.
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (::fcntl(entry->descriptor, F_SETFL, flags) != 0) return failWithErrno();
  return true;
}

bool bindSocket(Socket socket, std::uint32_t address, int port) {
  EntryRef entry = acquire(socket);
  if (!entry) return false;
  if (!validPort(port)) return failWith(kErrInvalid);
  sockaddr_in local;
  std::memset(&local, 0, sizeof local);
  local.sin_family = AF_INET;
  // Address and port come in host order and are turned into network order here; e.g. 0x7F000001
  // binds to 127.0.0.1.
  local.sin_addr.s_addr = htonl(address);
  local.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(entry->descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return failWithErrno();
  return true;
}

bool listenSocket(Socket socket, int backlog) {
  EntryRef entry = acquire(socket);
  if (!entry) return false;
  if (::listen(entry->descriptor, backlog) != 0) return failWithErrno();
  return true;
}

int localPort(Socket socket) {
  EntryRef entry = acquire(socket);
  if (!entry) return -1;
  sockaddr_in local;
  socklen_t length = sizeof local;
  if (::getsockname(entry->descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    failWithErrno();
    return -1;
  }
  // In host order; 0 for a socket not yet bound.
  return ntohs(local.sin_port);
}

Socket acceptSocket(Socket listener, std::uint32_t* peerAddress) {
  EntryRef entry = acquire(listener);
  if (!entry) return kInvalidSocket;
  for (;;) {
    sockaddr_in peer;
    socklen_t length = sizeof peer;
    // The loop repeats only after EINTR; every other failure ends the call.
    int descriptor = ::accept4(entry->descriptor, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (descriptor >= 0) {
      // A connection that arrives while the listener is being closed is dropped at once and the
      // handle reported gone.
      if (entry->closed.load()) {
        ::close(descriptor);
        setLastSocketError(kErrNotSocket);
        return kInvalidSocket;
      }
      // Written in host order, and only for an accepted connection.
      if (peerAddress != nullptr) *peerAddress = ntohl(peer.sin_addr.s_addr);
      Socket handle = table().add(descriptor);
      if (handle == kInvalidSocket) setLastSocketError(kErrNoBuffers);
      return handle;
    }
    if (closedUnderCall(entry)) return kInvalidSocket;
    if (errno == EMFILE || errno == ENFILE) {
      // The connection stays waiting and the listener readable: a pause
      // keeps a caller that waits on it again from spinning.
      failWithErrno();
      ::usleep(kOutOfDescriptorsPauseMicroseconds);
      return kInvalidSocket;
    }
    if (errno != EINTR) {
      failWithErrno();
      return kInvalidSocket;
    }
  }
}

namespace {

// The one descriptor a listener keeps back for the moment none is left.
std::mutex reserveMutex;
// The held /dev/null descriptor, or -1 when none is held; reserveMutex guards it.
int reserveDescriptor = -1;

// How long a refused connection is given to send its request, and to take
// the answer before the close.
constexpr int kRefusalReadMs = 200;
// Both waits are 200 ms, so a refusal holds its caller for at most about 400 ms plus the sends.
constexpr int kRefusalDrainMs = 200;

// Reads what the peer sends within a moment (so that the close does not
// reset it), sends `answer`, ends the sending side and waits a moment for the
// peer's close; the descriptor is non-blocking.
void answerBeforeClose(int descriptor, const std::string& answer) {
  char scrap[4096];
  pollfd wait{descriptor, POLLIN, 0};
  // One wait of up to kRefusalReadMs, then whatever has arrived is read off; the descriptor does
  // not block, so the loop stops at EAGAIN as well as at the close.
  if (::poll(&wait, 1, kRefusalReadMs) > 0) {
    while (::recv(descriptor, scrap, sizeof scrap, 0) > 0) {
    }
  }
  std::size_t sent = 0;
  while (sent < answer.size()) {
    const ssize_t n = ::send(descriptor, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    // A full send window or an error ends the answer where it is, so the peer may get only part of
    // it.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(descriptor, SHUT_WR);
  wait = {descriptor, POLLIN, 0};
  const std::int64_t until = monotonicMilliseconds() + kRefusalDrainMs;
  // Reads until the peer closes (recv gives 0), an error, or kRefusalDrainMs in all, each poll
  // waiting only for the time left.
  for (std::int64_t now = monotonicMilliseconds(); now < until; now = monotonicMilliseconds()) {
    if (::poll(&wait, 1, static_cast<int>(until - now)) <= 0) break;
    if (::recv(descriptor, scrap, sizeof scrap, 0) <= 0) break;
  }
}

bool takeReserve() {
  // Opens /dev/null only when no reserve is held; the caller must hold reserveMutex.
  if (reserveDescriptor < 0) reserveDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  return reserveDescriptor >= 0;
}

}  // namespace

bool holdDescriptorReserve() {
  std::lock_guard<std::mutex> lock(reserveMutex);
  return takeReserve();
}

bool refuseWaitingConnection(Socket listener, const std::string& answer) {
  EntryRef entry = acquire(listener);
  if (!entry) return false;
  std::lock_guard<std::mutex> lock(reserveMutex);
  // The reserve is given up just before accept4 so that at least one descriptor number is free for
  // the waiting connection even when the process had run out; the mutex keeps other reserve users
  // out until it is taken back.
  if (!takeReserve()) return false;
  ::close(reserveDescriptor);
  reserveDescriptor = -1;
  // Non-blocking, as answerBeforeClose needs; a failed accept (nothing waiting, or the freed
  // number taken by another thread) returns false.
  const int descriptor = ::accept4(entry->descriptor, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (descriptor >= 0 && !answer.empty()) {
    answerBeforeClose(descriptor, answer);
    ::close(descriptor);
  } else if (descriptor >= 0) {
    // A reset: the peer learns at once that nothing will be served.
    struct linger now = {1, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(descriptor);
  }
  // Taken back right away; if another thread took the freed number first, this fails and the next
  // takeReserve tries again.
  takeReserve();
  return descriptor >= 0;
}

void answerAndClose(Socket socket, const std::string& answer) {
  {
    // The scope drops this call's reference before closeSocket, so the descriptor can close there
    // rather than staying open with a reference held here.
    EntryRef entry = acquire(socket);
    if (!entry) return;
    const int flags = ::fcntl(entry->descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(entry->descriptor, F_SETFL, flags | O_NONBLOCK);
    // A linger that is off restores the ordinary close, undoing any zero-time linger set earlier
    // that would reset the connection instead.
    struct linger orderly = {0, 0};
    ::setsockopt(entry->descriptor, SOL_SOCKET, SO_LINGER, &orderly, sizeof orderly);
    answerBeforeClose(entry->descriptor, answer);
  }
  closeSocket(socket);
}

bool descriptorsFree(int count) {
  // At most 16 are checked at once; a larger count fails without trying.
  constexpr int kMostAsked = 16;
  if (count > kMostAsked) return false;
  std::lock_guard<std::mutex> lock(reserveMutex);
  if (!takeReserve()) return false;
  int taken[kMostAsked];
  int made = 0;
  // Duplicating the reserve proves each descriptor number is free; all are closed again, so the
  // answer only holds for the moment of the call. A count of 0 or less returns true.
  while (made < count) {
    const int descriptor = ::fcntl(reserveDescriptor, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) break;
    taken[made++] = descriptor;
  }
  for (int i = 0; i < made; ++i) ::close(taken[i]);
  return made >= count;
}

bool socketEndpoints(Socket socket, Endpoint& local, Endpoint& peer) {
  EntryRef entry = acquire(socket);
  if (!entry) return false;
  sockaddr_in mine;
  sockaddr_in theirs;
  socklen_t mineLength = sizeof mine;
  socklen_t theirsLength = sizeof theirs;
  if (::getsockname(entry->descriptor, reinterpret_cast<sockaddr*>(&mine), &mineLength) != 0 ||
      ::getpeername(entry->descriptor, reinterpret_cast<sockaddr*>(&theirs), &theirsLength) != 0) {
    return failWithErrno();
  }
  // Anything but IPv4, such as either end from socketPair, fails with kErrInvalid.
  if (mine.sin_family != AF_INET || theirs.sin_family != AF_INET) return failWith(kErrInvalid);
  // Both endpoints are given in host order.
  local = {ntohl(mine.sin_addr.s_addr), ntohs(mine.sin_port)};
  peer = {ntohl(theirs.sin_addr.s_addr), ntohs(theirs.sin_port)};
  return true;
}

namespace {

// A connection this process made to a loopback address is noted, so that
// the other end can still tell it came from this user once it is closed.
bool noteConnected(int fd, const sockaddr_in& remote) {
  const std::uint32_t address = ntohl(remote.sin_addr.s_addr);
  if ((address >> 24) != 127) return true;
  sockaddr_in local;
  socklen_t length = sizeof local;
  // The connect itself has worked, so failing to read the local end only skips the note and still
  // returns true.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
    noteOwnConnection({ntohl(local.sin_addr.s_addr), ntohs(local.sin_port)},
                      {address, ntohs(remote.sin_port)});
  }
  return true;
}

}  // namespace

bool connectSocket(Socket socket, const std::string& host, int port, int timeoutSeconds) {
  EntryRef entry = acquire(socket);
  if (!entry) return false;
  if (!validPort(port)) return failWith(kErrInvalid);
  sockaddr_in remote;
  if (!resolve(host, port, remote)) return false;

  // The socket is made non-blocking for the connect so that poll can bound the wait; restore puts
  // the old flags back on every path out.
  int fd = entry->descriptor;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return failWithErrno();
  if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return failWithErrno();
  auto restore = [&] { ::fcntl(fd, F_SETFL, flags); };

  if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
    restore();
    return noteConnected(fd, remote);
  }
  // EINTR is handled like EINPROGRESS: the kernel carries on with the connection, and the poll
  // below waits for its result.
  if (errno != EINPROGRESS && errno != EINTR) {
    // errno is saved around restore because its fcntl may overwrite it.
    int saved = errno;
    restore();
    errno = saved;
    return failWithErrno();
  }
  // A timeoutSeconds of 0 or less waits with no limit (poll's -1); e.g. 5 gives a deadline 5000 ms
  // from now, and poll gets whatever is left of it on each pass.
  std::int64_t deadline = monotonicMilliseconds() + static_cast<std::int64_t>(timeoutSeconds) * 1000;
  for (;;) {
    pollfd waiting = {fd, POLLOUT, 0};
    int wait = timeoutSeconds > 0 ? remainingMs(deadline) : -1;
    int ready = ::poll(&waiting, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (closedUnderCall(entry)) {
      restore();
      return false;
    }
    if (ready < 0) {
      int saved = errno;
      restore();
      errno = saved;
      return failWithErrno();
    }
    if (ready == 0) {
      restore();
      return failWith(kErrTimedOut);
    }
    break;
  }
  int problem = 0;
  socklen_t length = sizeof problem;
  // SO_ERROR holds the outcome of the connect that poll saw finish; a failed getsockopt reports
  // its own errno instead.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &problem, &length) != 0) problem = errno;
  restore();
  if (problem != 0) return failWith(socketErrorFromErrno(problem));
  return noteConnected(fd, remote);
}

namespace {

int sendError(const EntryRef& entry, int systemError) {
  // An EPIPE after this side shut its sending half is reported as kErrShutdown, not a reset by the
  // peer.
  if (systemError == EPIPE && entry->sendShutdown.load()) return kErrShutdown;
  return socketErrorFromErrno(systemError);
}

}  // namespace

int sendBytes(Socket socket, const void* data, std::size_t length) {
  EntryRef entry = acquire(socket);
  if (!entry) return -1;
  if (data == nullptr && length > 0) {
    setLastSocketError(kErrFault);
    return -1;
  }
  // One send, which may take only part of the data; the length is capped so the byte count fits
  // the int result, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
  if (length > 0x7FFFFFFF) length = 0x7FFFFFFF;
  for (;;) {
    ssize_t sent = ::send(entry->descriptor, data, length, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<int>(sent);
    // An interrupted send is retried only while the handle is still open.
    if (errno == EINTR && !entry->closed.load()) continue;
    int saved = errno;
    if (closedUnderCall(entry)) return -1;
    setLastSocketError(sendError(entry, saved));
    return -1;
  }
}

namespace {

// One recv with `flags`, as receiveBytes describes its result.
int receiveWithFlags(Socket socket, void* buffer, std::size_t length, int flags) {
  EntryRef entry = acquire(socket);
  if (!entry) return -1;
  if (buffer == nullptr && length > 0) {
    setLastSocketError(kErrFault);
    return -1;
  }
  // Lengths above 0x7FFFFFFF are cut so the count fits the int result.
  if (length > 0x7FFFFFFF) length = 0x7FFFFFFF;
  for (;;) {
    ssize_t got = ::recv(entry->descriptor, buffer, length, flags);
    if (got > 0) return static_cast<int>(got);
    if (got < 0 && errno == EINTR && !entry->closed.load()) continue;
    int saved = errno;
    // Checked before the 0 result because the shutdown in closeSocket makes a blocked recv return
    // 0, which would otherwise read as the peer's close.
    if (closedUnderCall(entry)) return -1;
    // 0 means the peer closed its sending side.
    if (got == 0) return 0;
    setLastSocketError(socketErrorFromErrno(saved));
    return -1;
  }
}

}  // namespace

int receiveBytes(Socket socket, void* buffer, std::size_t length) {
  return receiveWithFlags(socket, buffer, length, 0);
}

int peekBytes(Socket socket, void* buffer, std::size_t length) {
  // Nothing to look into would read as the peer's close.
  if (length == 0) {
    setLastSocketError(kErrFault);
    return -1;
  }
  // MSG_DONTWAIT makes a peek return at once: with nothing waiting it gives -1 with
  // kErrWouldBlock, whatever the socket's mode.
  return receiveWithFlags(socket, buffer, length, MSG_PEEK | MSG_DONTWAIT);
}

bool sendAll(Socket socket, const void* data, std::size_t length, int timeoutMs) {
  EntryRef entry = acquire(socket);
  if (!entry) return false;
  if (data == nullptr && length > 0) return failWith(kErrFault);
  const char* next = static_cast<const char*>(data);
  // The deadline is fixed once for the whole call; a timeoutMs of 0 puts it at now, so a full
  // window fails with kErrTimedOut at once, while a negative one waits without limit.
  std::int64_t deadline = monotonicMilliseconds() + (timeoutMs > 0 ? timeoutMs : 0);
  while (length > 0) {
    // MSG_DONTWAIT keeps every send from blocking, even on a blocking socket, so the time limit is
    // kept by the poll below.
    ssize_t sent = ::send(entry->descriptor, next, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      next += sent;
      length -= static_cast<std::size_t>(sent);
      continue;
    }
    // An interrupted send is simply tried again.
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      int saved = errno;
      if (closedUnderCall(entry)) return false;
      return failWith(sendError(entry, saved));
    }
    // The peer's window is full: wait until it takes more.
    for (;;) {
      pollfd waiting = {entry->descriptor, POLLOUT, 0};
      int ready = ::poll(&waiting, 1, timeoutMs < 0 ? -1 : remainingMs(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (closedUnderCall(entry)) return false;
      if (ready < 0) return failWithErrno();
      if (ready == 0) return failWith(kErrTimedOut);
      break;
    }
  }
  return true;
}

int sendFileContents(Socket socket, const std::string& path, int timeoutMs, std::uint64_t* size) {
  EntryRef entry = acquire(socket);
  if (!entry) return -1;
  const int file = ::open(toSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened returns 0: nothing was sent, and the socket is still usable.
  if (file < 0) return 0;
  struct FileCloser {
    int descriptor;
    ~FileCloser() { ::close(descriptor); }
  } closer{file};
  // A small file is read and sent in one call each: no file status, and no
  // change of the socket's mode around it (a folder fails the read).
  char first[16384];
  ssize_t got;
  do {
    // A read shorter than the buffer is taken as the whole file; e.g. a 1000-byte file is read as
    // 1000 bytes and sent with one sendAll, while one of exactly 16384 bytes goes on to fstat and
    // sends nothing more through sendfile.
    got = ::read(file, first, sizeof first);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return 0;
  if (static_cast<std::size_t>(got) < sizeof first) {
    if (size != nullptr) *size = static_cast<std::uint64_t>(got);
    // 1 means the whole file went out, -1 that the socket failed.
    return sendAll(socket, first, static_cast<std::size_t>(got), timeoutMs) ? 1 : -1;
  }
  struct stat status;
  // A large file that is not a regular file, or whose status cannot be read, returns 0 before any
  // byte is sent.
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  if (size != nullptr) *size = static_cast<std::uint64_t>(status.st_size);
  if (!sendAll(socket, first, static_cast<std::size_t>(got), timeoutMs)) return -1;
  // Unlike sendAll, this deadline starts again after each sendfile that moves bytes.
  std::int64_t deadline = monotonicMilliseconds() + (timeoutMs > 0 ? timeoutMs : 0);
  // A socket that blocks would hold the call past its time limit: it does
  // not block for the call's length.
  const int flags = ::fcntl(entry->descriptor, F_GETFL);
  const bool blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
  // The restorer puts the blocking mode back on every way out of the call.
  if (blocking) ::fcntl(entry->descriptor, F_SETFL, flags | O_NONBLOCK);
  struct BlockingRestorer {
    int descriptor, flags;
    bool restore;
    ~BlockingRestorer() {
      if (restore) ::fcntl(descriptor, F_SETFL, flags);
    }
  } restorer{entry->descriptor, flags, blocking};
  // sendfile takes no MSG_NOSIGNAL: a peer that closed must not raise
  // SIGPIPE in a program that did not ignore it. A thread that sends files
  // keeps the signal blocked from its first such send on (blocking and
  // restoring it around every send cost four system calls an answer), and
  // one that a failed send raised is taken back at once.
  holdPipeSignalOnThisThread();
  off_t offset = static_cast<off_t>(got);
  const off_t length = status.st_size;
  while (offset < length) {
    // sendfile moves `offset` forward itself by the bytes it sent.
    const ssize_t sent = ::sendfile(entry->descriptor, file, &offset, static_cast<std::size_t>(length - offset));
    if (sent > 0) {
      // A slow reader that still takes bytes is no reader that stopped.
      deadline = monotonicMilliseconds() + (timeoutMs > 0 ? timeoutMs : 0);
      continue;
    }
    if (sent == 0) break;  // the file became shorter: what it holds went out
    // An interrupted sendfile is retried at once.
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      int saved = errno;
      // The SIGPIPE this failure may have raised is taken back before the error is reported.
      takeBackPipeSignal();
      if (closedUnderCall(entry)) return -1;
      failWith(sendError(entry, saved));
      return -1;
    }
    // The peer's window is full: wait until it takes more.
    for (;;) {
      pollfd writable = {entry->descriptor, POLLOUT, 0};
      int ready = ::poll(&writable, 1, timeoutMs < 0 ? -1 : remainingMs(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (closedUnderCall(entry)) return -1;
      if (ready < 0) {
        failWithErrno();
        return -1;
      }
      if (ready == 0) {
        failWith(kErrTimedOut);
        return -1;
      }
      break;
    }
  }
  return 1;
}

int pollSockets(PollEntry* entries, std::size_t count, int timeoutMs) {
  if (entries == nullptr && count > 0) {
    setLastSocketError(kErrFault);
    return -1;
  }
  // The references held here keep every descriptor open, and its number from being reused, until
  // poll has returned.
  std::vector<EntryRef> held(count);
  std::vector<pollfd> waiting(count);
  bool anyInvalid = false;
  for (std::size_t i = 0; i < count; ++i) {
    entries[i].ready = 0;
    held[i] = entries[i].socket == kInvalidSocket ? EntryRef() : table().find(entries[i].socket);
    short events = 0;
    if (entries[i].wanted & kPollReadable) events |= POLLIN;
    if (entries[i].wanted & kPollWritable) events |= POLLOUT;
    if (entries[i].wanted & kPollPriority) events |= POLLPRI;
    // A handle that is not open gets -1, which poll skips, and it is reported as kPollInvalid
    // below.
    waiting[i].fd = held[i] ? held[i]->descriptor : -1;
    waiting[i].events = events;
    waiting[i].revents = 0;
    if (!held[i]) anyInvalid = true;
  }
  // An entry that is no socket is an answer by itself: no waiting then.
  int wait = anyInvalid ? 0 : (timeoutMs < 0 ? -1 : timeoutMs);
  // With a count of 0 this only sleeps for the time-out.
  int result = ::poll(waiting.data(), static_cast<nfds_t>(count), wait);
  if (result < 0) {
    failWithErrno();
    return -1;
  }
  int readyCount = 0;
  for (std::size_t i = 0; i < count; ++i) {
    short ready = 0;
    // A handle that closed during the wait also counts as invalid, even though poll saw its
    // descriptor.
    if (!held[i] || held[i]->closed.load() || (waiting[i].revents & POLLNVAL)) {
      ready = kPollInvalid;
    } else {
      short got = waiting[i].revents;
      if (got & POLLIN) ready |= kPollReadable;
      if (got & POLLOUT) ready |= kPollWritable;
      if (got & POLLPRI) ready |= kPollPriority;
      if (got & (POLLHUP | POLLERR)) {
        ready |= kPollHangup;
        // A hang-up or error also marks the entry readable when reading was wanted, so a reader
        // calls receive and learns of the close or the error there.
        if (entries[i].wanted & kPollReadable) ready |= kPollReadable;
      }
      // Only flags the caller asked for, plus kPollHangup, are reported; the result counts entries
      // with any flag set, not flags.
      ready &= static_cast<short>(entries[i].wanted | kPollHangup);
    }
    entries[i].ready = ready;
    if (ready != 0) ++readyCount;
  }
  return readyCount;
}

bool socketPair(Socket& first, Socket& second) {
  first = second = kInvalidSocket;
  int descriptors[2];
  // The pair are connected AF_UNIX stream sockets, so socketEndpoints cannot describe them.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, descriptors) != 0) return failWithErrno();
  first = table().add(descriptors[0]);
  second = table().add(descriptors[1]);
  if (first == kInvalidSocket || second == kInvalidSocket) {
    // Whichever end got a handle is closed; a failed add has already closed its own descriptor.
    closeSocket(first);
    closeSocket(second);
    first = second = kInvalidSocket;
    return failWith(kErrNoBuffers);
  }
  return true;
}

Socket socketFromDescriptor(int descriptor) {
  if (descriptor < 0) return kInvalidSocket;
  // The table owns the descriptor from here and closes it with the handle.
  return table().add(descriptor);
}

bool localHostName(std::string& name) {
  char buffer[256];
  // gethostname may leave the name unterminated when it is cut short, hence the forced terminator
  // below.
  if (::gethostname(buffer, sizeof buffer) != 0) return failWithErrno();
  buffer[sizeof buffer - 1] = '\0';
  name = buffer;
  return true;
}

int officialHostName(const std::string& host, std::string& officialName) {
  const StandInAnswer standIn = standInLookup(host);
  if (standIn.used) {
    const int error = standIn.addresses.empty() ? kErrHostNotFound : kSocketOk;
    if (error == kSocketOk) officialName = standIn.officialName;
    setLastSocketError(error);
    return error;
  }
  std::vector<char> work(2048);
  for (;;) {
    hostent entry;
    hostent* found = nullptr;
    int resolverCode = 0;
    int result = ::gethostbyname_r(host.c_str(), &entry, work.data(), work.size(), &found, &resolverCode);
    // The work buffer doubles on ERANGE, from 2048 up to 1 MiB (2048, 4096, … 1048576); at that
    // size ERANGE is reported as kErrOther.
    if (result == ERANGE && work.size() < (1u << 20)) {
      work.resize(work.size() * 2);
      continue;
    }
    if (result == 0 && found != nullptr && found->h_name != nullptr) {
      officialName = found->h_name;
      return kSocketOk;
    }
    int error = kErrOther;
    switch (resolverCode) {
      case HOST_NOT_FOUND: error = kErrHostNotFound; break;
      case TRY_AGAIN: error = kErrTryAgain; break;
      case NO_RECOVERY: error = kErrNoRecovery; break;
      case NO_DATA: error = kErrNoData; break;
      default: break;
    }
    setLastSocketError(error);
    return error;
  }
}

bool numericIPv4(const std::string& text, std::uint32_t& address) {
  in_addr parsed{};
  // An embedded NUL is refused because c_str would end the text there and parse only its first
  // part; inet_aton also accepts short and hexadecimal forms such as "127.1".
  if (text.empty() || text.find('\0') != std::string::npos || ::inet_aton(text.c_str(), &parsed) == 0) {
    return false;
  }
  // The address is stored in host order.
  address = ntohl(parsed.s_addr);
  return true;
}

}  // namespace platform
