/*
 * Fills the caller's buffer from the kernel's getrandom source, calling it again and again because
 * one call may deliver fewer bytes than asked or be cut short by a signal.
 */
#include "platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

bool randomBytes(void* buffer, std::size_t length) {
  char* at = static_cast<char*>(buffer);
  while (length > 0) {
    const ssize_t got = ::getrandom(at, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace platform
