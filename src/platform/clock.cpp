// Pauses, the monotonic clock and UTC calendar time.
#include "platform/clock.h"

#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

// Splits the microseconds so tv_nsec stays below one second: pause(1, 2500000) gives tv_sec 3 and
// tv_nsec 500000000. The sleep is relative on the monotonic clock, so a change of the wall clock
// neither lengthens nor shortens it.
bool pause(int seconds, int microseconds) {
  if (seconds < 0 || microseconds < 0) return false;
  struct timespec wait;
  wait.tv_sec = seconds + microseconds / 1000000;
  wait.tv_nsec = static_cast<long>(microseconds % 1000000) * 1000L;
  for (;;) {
    // clock_nanosleep returns its error number instead of setting errno. The remaining time is not
    // asked for, which is why a retry waits the whole time again.
    int result = ::clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, nullptr);
    if (result == 0) return true;
    if (result != EINTR) return false;
    // Interrupted: the full time again.
  }
}

std::int64_t monotonicMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole milliseconds from seconds and nanoseconds: 12 s and 345678901 ns give 12345.
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::int64_t unixTime() {
  return static_cast<std::int64_t>(::time(nullptr));
}

CalendarTime utcCalendar(std::int64_t seconds) {
  time_t value = static_cast<time_t>(seconds);
  // Starts zeroed so that every field has a defined value even where gmtime_r leaves one
  // untouched.
  struct tm parts = {};
  ::gmtime_r(&value, &parts);
  CalendarTime result;
  // tm_year counts from 1900; tm_mon is copied as it is, so the month stays 0-based as the header
  // states.
  result.year = parts.tm_year + 1900;
  result.month = parts.tm_mon;
  result.day = parts.tm_mday;
  result.weekday = parts.tm_wday;
  result.hour = parts.tm_hour;
  result.minute = parts.tm_min;
  result.second = parts.tm_sec;
  return result;
}

int scaledWait(int value, const char* percent) {
  // A valid text is one to three digits (1 to 100), so anything longer is refused before parsing.
  if (percent == nullptr || *percent == '\0' || std::strlen(percent) > 3) return value;
  char* end = nullptr;
  const long parsed = std::strtol(percent, &end, 10);
  // end must reach the terminator, so trailing text such as "50x" falls back to the unscaled
  // value, as does "0".
  if (*end != '\0' || parsed < 1 || parsed > 100) return value;
  // Computed in long and then clamped: 30 at "10" gives 3, and 5 at "10" gives 50/100 = 0, which
  // becomes 1.
  const long scaled = static_cast<long>(value) * parsed / 100;
  return scaled < 1 ? 1 : static_cast<int>(scaled);
}

namespace {

const char* waitPercent() {
  // A function-local static, initialised once at the first call under the language's thread-safe
  // rule; later changes to the environment are not seen.
  static const char* const percent = std::getenv("VARLUME_WAIT_PERCENT");
  return percent;
}

}  // namespace

int programWaitMs(int defaultMs) { return scaledWait(defaultMs, waitPercent()); }

int programWaitSeconds(int defaultSeconds) { return scaledWait(defaultSeconds, waitPercent()); }

}  // namespace platform
