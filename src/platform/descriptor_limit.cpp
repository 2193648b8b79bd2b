#include "platform/descriptor_limit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

bool raiseDescriptorLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur == limit.rlim_max) return true;
  limit.rlim_cur = limit.rlim_max;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

bool reserveDescriptorTable(int count) {
  struct rlimit limit;
  if (count <= 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  const rlim_t allowed = limit.rlim_cur == RLIM_INFINITY ? static_cast<rlim_t>(count) : limit.rlim_cur;
  const int highest = static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(count), allowed)) - 1;
  if (highest < 0) return false;
  // A descriptor at the highest number makes the table that large at once;
  // closing it leaves the table as it is.
  const int original = ::open("/", O_PATH | O_CLOEXEC);
  if (original < 0) return false;
  const int high = ::fcntl(original, F_DUPFD_CLOEXEC, highest);
  ::close(original);
  if (high < 0) return false;
  ::close(high);
  return true;
}

}  // namespace platform
