// Time: real pauses, a monotonic clock for time-outs, and calendar time.
#pragma once
#include <cstdint>

namespace platform {

// Waits the given time; an interrupted wait starts again with the full time.
// False when the wait failed for another reason (it then ended early), and
// at once for a negative time.
bool pause(int seconds, int microseconds);

// Milliseconds of a clock that never jumps; only differences are meaningful.
std::int64_t monotonicMilliseconds();

// Seconds since 1970-01-01 UTC.
std::int64_t unixTime();

// The long waits of the programs (for a silent server, between announced
// parts), which tests would otherwise wait out: the default, or the
// percentage of it that the environment variable VARLUME_WAIT_PERCENT (1 to
// 100; only the test support sets it) gives, read once at the first call.
// A wait never becomes shorter than 1 ms or 1 s.
int programWaitMs(int defaultMs);
int programWaitSeconds(int defaultSeconds);
// Pure: `value` at `percent` (an unset or invalid text: 100), at least 1.
int scaledWait(int value, const char* percent);

struct CalendarTime {
  int year;     // e.g. 2026
  int month;    // 0 to 11
  int day;      // 1 to 31
  int weekday;  // 0 Sunday to 6
  int hour, minute, second;
};

// The UTC calendar time of `seconds` since 1970 (thread-safe).
CalendarTime utcCalendar(std::int64_t seconds);

}  // namespace platform
