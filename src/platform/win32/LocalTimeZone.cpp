// The clock and the local time zone from the system: its time-zone rules, as Windows programs
// convert between UTC and local file times.
#include "platform/LocalTimeZone.h"

#include "platform/win32/WindowsApi.h"

namespace vantrell::platform {

namespace {

// 100-ns ticks between 1601-01-01 and 1970-01-01, and per second.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000;

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
int64_t Ticks(const ::FILETIME& t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

bool SystemTimeOfUnix(int64_t utc, ::SYSTEMTIME* st) {
  // Times before 1970 are negative and still work, down to -11644473600 seconds, which gives 0
  // ticks.
  const int64_t ticks = utc * kTicksPerSecond + kUnixEpochTicks;
  if (ticks < 0) return false;  // before 1601: no system time
  ::FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ::FileTimeToSystemTime(&ft, st) != 0;
}

}  // namespace

struct timespec HostNow() {
  ::FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  const int64_t ticks = Ticks(now) - kUnixEpochTicks;
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(ticks / kTicksPerSecond);
  // The ticks left over after whole seconds are 100 ns each: 1234567 of them make 123456700 ns.
  ts.tv_nsec = static_cast<long>(ticks % kTicksPerSecond * 100);
  return ts;
}

// Converts the moment to local time and subtracts, so the offset is seconds east of UTC (3600 for
// one hour ahead) and includes daylight saving where the rules for that date call for it.
bool LocalOffsetAt(int64_t utc, int64_t* offset) {
  ::SYSTEMTIME st, local;
  ::FILETIME localTime;
  if (!SystemTimeOfUnix(utc, &st) || !::SystemTimeToTzSpecificLocalTime(nullptr, &st, &local) ||
      !::SystemTimeToFileTime(&local, &localTime)) {
    return false;
  }
  *offset = (Ticks(localTime) - kUnixEpochTicks) / kTicksPerSecond - utc;
  return true;
}

bool LocalToUnix(int year, int month, int day, int hour, int minute, int second, time_t* out) {
  // These are the years a SYSTEMTIME can hold. The check comes before the narrowing to WORD, which
  // would turn a negative year into a large positive one.
  if (year < 1601 || year > 30827) return false;
  ::SYSTEMTIME local{}, st;
  local.wYear = static_cast<WORD>(year);
  local.wMonth = static_cast<WORD>(month);
  local.wDay = static_cast<WORD>(day);
  local.wHour = static_cast<WORD>(hour);
  local.wMinute = static_cast<WORD>(minute);
  local.wSecond = static_cast<WORD>(second);
  ::FILETIME utc;
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &st) ||
      !::SystemTimeToFileTime(&st, &utc)) {
    return false;
  }
  *out = static_cast<time_t>((Ticks(utc) - kUnixEpochTicks) / kTicksPerSecond);
  return true;
}

}  // namespace vantrell::platform
