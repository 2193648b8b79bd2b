// The stop signals through a socket pair: the handler writes to one end.
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// Set only after the read end became a handle, so the handler writes nowhere while install can
// still fail.
int writeEnd = -1;

void onStopSignal(int) {
  // Saved and restored so the interrupted code never sees errno changed by the write.
  const int saved = errno;
  const char byte = 's';
  // Non-blocking: a full pipe already says "stop".
  if (writeEnd >= 0) (void)::write(writeEnd, &byte, 1);
  errno = saved;
}

Socket install() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return kInvalidSocket;
  ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  const Socket readable = socketFromDescriptor(ends[0]);
  if (readable == kInvalidSocket) {
    ::close(ends[1]);
    return kInvalidSocket;
  }
  writeEnd = ends[1];
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // Calls the signal interrupts are restarted where the system allows, rather than failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  return readable;
}

}  // namespace

Socket watchStopSignals() {
  static std::once_flag once;
  static Socket readable = kInvalidSocket;
  // Concurrent first calls install once; a failed install is not retried, so every later call
  // returns kInvalidSocket.
  std::call_once(once, [] { readable = install(); });
  return readable;
}

}  // namespace platform
