// Calendar arithmetic for the platform date-time. Days are counted with the proleptic Gregorian
// calendar (civil day numbers), so no host routine limits the range; only the local-time offset
// comes from the host.
#include "platform/DateTime.h"

#include <cmath>
#include <stdexcept>

namespace vantrell::platform {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kMsPerDay = kSecondsPerDay * 1000;
// Day number (days since 1970-01-01) of 1899-12-30, the platform's day 0.
constexpr int64_t kEpochDay = -25569;
// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeUnixOffset = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000;

// Days since 1970-01-01 of a civil date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(y + (m <= 2));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Splits into day number (platform) and milliseconds of the day.
void Split(TDateTime value, int64_t* day, int64_t* msOfDay) {
  double days = std::trunc(value);
  int64_t ms = static_cast<int64_t>(std::llround(std::fabs(value - days) * kMsPerDay));
  int64_t d = static_cast<int64_t>(days);
  if (ms >= kMsPerDay) {  // rounding reached the next day
    ms -= kMsPerDay;
    d += value < 0 ? -1 : 1;
  }
  *day = d;
  *msOfDay = ms;
}

TDateTime Join(int64_t day, int64_t msOfDay) {
  double fraction = static_cast<double>(msOfDay) / kMsPerDay;
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

// Local broken-down time <-> seconds since 1970 (UTC).
bool LocalToUnix(int y, int mo, int d, int h, int mi, int s, time_t* out) {
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31))
    return false;
  *out = t;
  return true;
}

}  // namespace

TDateTime Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return DateTimeFromHostTime(ts);
}

TDateTime Date() { return std::trunc(Now()); }

bool TryEncodeDate(int year, int month, int day, TDateTime* result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  *result = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                              static_cast<unsigned>(day)) -
                                kEpochDay);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime* result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999)
    return false;
  *result = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) / kMsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, &r)) throw std::invalid_argument("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  TDateTime r;
  if (!TryEncodeTime(hour, minute, second, millisecond, &r))
    throw std::invalid_argument("Invalid argument to time encode");
  return r;
}

void DecodeDate(TDateTime value, int* year, int* month, int* day) {
  int64_t d, ms;
  Split(value, &d, &ms);
  CivilFromDays(d + kEpochDay, year, month, day);
}

void DecodeTime(TDateTime value, int* hour, int* minute, int* second, int* millisecond) {
  int64_t d, ms;
  Split(value, &d, &ms);
  *hour = static_cast<int>(ms / 3600000);
  *minute = static_cast<int>(ms / 60000 % 60);
  *second = static_cast<int>(ms / 1000 % 60);
  *millisecond = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime value) {
  int64_t d, ms;
  Split(value, &d, &ms);
  // Day 0 (1899-12-30) was a Saturday.
  int64_t w = ((d + 6) % 7 + 7) % 7;  // 0 = Sunday
  return static_cast<int>(w) + 1;
}

TDateTime DateTimeFromHostTime(const struct timespec& time) {
  struct tm tm {};
  time_t t = time.tv_sec;
  localtime_r(&t, &tm);
  int64_t localSeconds = static_cast<int64_t>(t) + tm.tm_gmtoff;
  int64_t day = localSeconds >= 0 ? localSeconds / kSecondsPerDay
                                  : -((-localSeconds + kSecondsPerDay - 1) / kSecondsPerDay);
  int64_t ms = (localSeconds - day * kSecondsPerDay) * 1000 + time.tv_nsec / 1000000;
  return Join(day - kEpochDay, ms);
}

struct timespec HostTimeFromDateTime(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDate(value, &y, &mo, &d);
  DecodeTime(value, &h, &mi, &s, &ms);
  struct timespec ts {};
  time_t t = 0;
  if (!LocalToUnix(y, mo, d, h, mi, s, &t)) t = 0;
  ts.tv_sec = t;
  ts.tv_nsec = static_cast<long>(ms) * 1000000L;
  return ts;
}

uint64_t FileTimeToUInt64(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FileTimeFromUInt64(uint64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<uint32_t>(ticks);
  ft.dwHighDateTime = static_cast<uint32_t>(ticks >> 32);
  return ft;
}

FILETIME FileTimeFromHostTime(const struct timespec& time) {
  int64_t ticks = static_cast<int64_t>(time.tv_sec) * kTicksPerSecond + time.tv_nsec / 100 +
                  kFileTimeUnixOffset;
  return FileTimeFromUInt64(ticks < 0 ? 0 : static_cast<uint64_t>(ticks));
}

struct timespec HostTimeFromFileTime(const FILETIME& time) {
  int64_t ticks = static_cast<int64_t>(FileTimeToUInt64(time)) - kFileTimeUnixOffset;
  struct timespec ts {};
  int64_t sec = ticks >= 0 ? ticks / kTicksPerSecond : -((-ticks + kTicksPerSecond - 1) / kTicksPerSecond);
  ts.tv_sec = static_cast<time_t>(sec);
  ts.tv_nsec = static_cast<long>((ticks - sec * kTicksPerSecond) * 100);
  return ts;
}

TDateTime DateTimeFromFileTime(const FILETIME& utc) { return DateTimeFromHostTime(HostTimeFromFileTime(utc)); }

FILETIME FileTimeFromDateTime(TDateTime local) { return FileTimeFromHostTime(HostTimeFromDateTime(local)); }

bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local) {
  struct timespec ts = HostTimeFromFileTime(utc);
  struct tm tm {};
  time_t t = ts.tv_sec;
  if (!localtime_r(&t, &tm)) return false;
  *local = FileTimeFromUInt64(FileTimeToUInt64(utc) + static_cast<int64_t>(tm.tm_gmtoff) * kTicksPerSecond);
  return true;
}

bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME* utc) {
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(local, &st)) return false;
  time_t t;
  if (!LocalToUnix(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, &t)) return false;
  uint64_t sub = FileTimeToUInt64(local) % kTicksPerSecond;
  struct timespec ts {};
  ts.tv_sec = t;
  ts.tv_nsec = static_cast<long>(sub * 100);
  *utc = FileTimeFromHostTime(ts);
  return true;
}

bool FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME* system) {
  uint64_t ticks = FileTimeToUInt64(time);
  if (ticks >= 0x8000000000000000ULL) return false;
  int64_t seconds = static_cast<int64_t>(ticks / kTicksPerSecond);
  int64_t day = seconds / kSecondsPerDay;  // days since 1601-01-01
  int64_t secOfDay = seconds % kSecondsPerDay;
  int y, m, d;
  CivilFromDays(day + DaysFromCivil(1601, 1, 1), &y, &m, &d);
  system->wYear = static_cast<uint16_t>(y);
  system->wMonth = static_cast<uint16_t>(m);
  system->wDay = static_cast<uint16_t>(d);
  system->wDayOfWeek = static_cast<uint16_t>(((day + 1) % 7));  // 1601-01-01 was a Monday
  system->wHour = static_cast<uint16_t>(secOfDay / 3600);
  system->wMinute = static_cast<uint16_t>(secOfDay / 60 % 60);
  system->wSecond = static_cast<uint16_t>(secOfDay % 60);
  system->wMilliseconds = static_cast<uint16_t>(ticks % kTicksPerSecond / 10000);
  return true;
}

bool SystemTimeToFileTime(const SYSTEMTIME& s, FILETIME* time) {
  if (s.wYear < 1601 || s.wYear > 30827 || s.wMonth < 1 || s.wMonth > 12 || s.wDay < 1 ||
      s.wDay > DaysInMonth(s.wYear, s.wMonth) || s.wHour > 23 || s.wMinute > 59 || s.wSecond > 59 ||
      s.wMilliseconds > 999)
    return false;
  int64_t day = DaysFromCivil(s.wYear, s.wMonth, s.wDay) - DaysFromCivil(1601, 1, 1);
  int64_t seconds = day * kSecondsPerDay + s.wHour * 3600 + s.wMinute * 60 + s.wSecond;
  *time = FileTimeFromUInt64(static_cast<uint64_t>(seconds * kTicksPerSecond +
                                                   int64_t{s.wMilliseconds} * 10000));
  return true;
}

bool FileTimeToDosDateTime(const FILETIME& local, uint16_t* dosDate, uint16_t* dosTime) {
  SYSTEMTIME s;
  if (!FileTimeToSystemTime(local, &s) || s.wYear < 1980 || s.wYear > 2107) return false;
  *dosDate = static_cast<uint16_t>(((s.wYear - 1980) << 9) | (s.wMonth << 5) | s.wDay);
  *dosTime = static_cast<uint16_t>((s.wHour << 11) | (s.wMinute << 5) | (s.wSecond / 2));
  return true;
}

bool DosDateTimeToFileTime(uint16_t dosDate, uint16_t dosTime, FILETIME* local) {
  SYSTEMTIME s;
  s.wYear = static_cast<uint16_t>((dosDate >> 9) + 1980);
  s.wMonth = static_cast<uint16_t>((dosDate >> 5) & 0xF);
  s.wDay = static_cast<uint16_t>(dosDate & 0x1F);
  s.wHour = static_cast<uint16_t>(dosTime >> 11);
  s.wMinute = static_cast<uint16_t>((dosTime >> 5) & 0x3F);
  s.wSecond = static_cast<uint16_t>((dosTime & 0x1F) * 2);
  return SystemTimeToFileTime(s, local);
}

int32_t DateTimeToFileDate(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDate(value, &y, &mo, &d);
  DecodeTime(value, &h, &mi, &s, &ms);
  if (y < 1980 || y > 2107) return -1;
  uint32_t date = static_cast<uint32_t>(((y - 1980) << 9) | (mo << 5) | d);
  uint32_t time = static_cast<uint32_t>((h << 11) | (mi << 5) | (s / 2));
  return static_cast<int32_t>((date << 16) | time);
}

TDateTime FileDateToDateTime(int32_t fileDate) {
  uint32_t v = static_cast<uint32_t>(fileDate);
  uint32_t date = v >> 16, time = v & 0xFFFF;
  TDateTime d, t;
  if (!TryEncodeDate(static_cast<int>((date >> 9) + 1980), static_cast<int>((date >> 5) & 0xF),
                     static_cast<int>(date & 0x1F), &d) ||
      !TryEncodeTime(static_cast<int>(time >> 11), static_cast<int>((time >> 5) & 0x3F),
                     static_cast<int>((time & 0x1F) * 2), 0, &t))
    return 0;
  return d + t;
}

}  // namespace vantrell::platform
