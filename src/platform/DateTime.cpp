// Calendar arithmetic for the platform date-time. Days are counted with the proleptic Gregorian
// calendar (civil day numbers), so no host routine limits the range; only the local-time offset
// comes from the host.
#include "platform/DateTime.h"

#include <cmath>
#include <stdexcept>

#include "platform/LocalTimeZone.h"

namespace vantrell::platform {

namespace {

// Three day counts meet below: the civil helpers count from 1970-01-01, TDateTime from 1899-12-30
// and FILETIME from 1601-01-01. A platform day is the civil day minus kEpochDay, so 1970-01-01 is
// 0 + 25569 = 25569.
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kMsPerDay = kSecondsPerDay * 1000;
// Day number (days since 1970-01-01) of 1899-12-30, the platform's day 0.
constexpr int64_t kEpochDay = -25569;
// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeUnixOffset = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000;
// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeUnixSeconds = kFileTimeUnixOffset / kTicksPerSecond;
// The largest FILETIME the Windows calls accept (2^63 - 1 ticks).
constexpr uint64_t kMaxFileTimeTicks = 0x7FFFFFFFFFFFFFFFULL;
// Platform day numbers of 0001-01-01 and 9999-12-31.
constexpr int64_t kFirstDay = -693593;
constexpr int64_t kLastDay = 2958465;

[[noreturn]] void OutOfRange() { throw std::out_of_range("Date-time value out of range"); }

// Days since 1970-01-01 of a civil date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is taken to start in March, which puts the leap day at its very end, so the month
  // offsets do not depend on leap years. January and February therefore belong to the year before.
  y -= m <= 2;
  // Eras are blocks of 400 years, or 146097 days. Subtracting 399 first makes the division round
  // down for negative years, which keeps yoe within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01 itself: y = 1969, era =
  // 4, yoe = 369, doy = 306, doe = 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Exact inverse of DaysFromCivil, with the same March-based year and 400-year eras.
void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of doe before dividing by 365; a plain division would drift into the
  // next year near the end of a year. With doe = 135080 this is (135080 - 92 + 3 - 0) / 365 = 369.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March = 0, so 10 and 11 are January and February, and the year gets its
  // 1 back when it is stored.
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
  // The month must already be 1..12, as it indexes the table unchecked.
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Splits into day number (platform) and milliseconds of the day. Only for IsValidDateTime values:
// the casts below are undefined for anything larger.
void Split(TDateTime value, int64_t* day, int64_t* msOfDay) {
  // The fraction is a distance from midnight whatever the sign of the day: -1.25 is day -1 at
  // 06:00, not 18:00. Hence truncation toward zero here and fabs below, where floor would give the
  // wrong day.
  double days = std::trunc(value);
  // Rounds rather than truncates, because most times of day have no exact binary fraction and
  // truncation could lose a millisecond.
  int64_t ms = static_cast<int64_t>(std::llround(std::fabs(value - days) * kMsPerDay));
  int64_t d = static_cast<int64_t>(days);
  if (ms >= kMsPerDay) {  // rounding reached the next day
    ms -= kMsPerDay;
    d += value < 0 ? -1 : 1;
  }
  *day = d;
  *msOfDay = ms;
}

// Inverse of Split: the fraction moves away from zero, so day -1 with 21600000 ms gives -1.25.
TDateTime Join(int64_t day, int64_t msOfDay) {
  double fraction = static_cast<double>(msOfDay) / kMsPerDay;
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

// Local calendar seconds (since 1970-01-01 local midnight) and nanoseconds -> date-time, false
// when the day falls outside years 1..9999.
bool FromLocalSeconds(int64_t localSeconds, long nanoseconds, TDateTime* result) {
  // Division rounded down, so that moments before 1970 land on the day they belong to. For -1
  // second, -((1 + 86399) / 86400) = -1, and the rest is 86399 seconds, 23:59:59 of 1969-12-31.
  int64_t day = localSeconds >= 0 ? localSeconds / kSecondsPerDay
                                  : -((-localSeconds + kSecondsPerDay - 1) / kSecondsPerDay);
  if (day - kEpochDay < kFirstDay || day - kEpochDay > kLastDay) return false;
  // Nanoseconds below a whole millisecond are dropped, not rounded, so the time cannot spill into
  // the next day.
  int64_t ms = (localSeconds - day * kSecondsPerDay) * 1000 + nanoseconds / 1000000;
  *result = Join(day - kEpochDay, ms);
  return true;
}

}  // namespace

// Guards Split: its callers test this first. Both bounds are exclusive and lie one whole day
// outside the range, which admits any time of day on the first and last dates.
bool IsValidDateTime(TDateTime value) {
  // Below day 0 the fraction counts forward from midnight, so -693593.99 is still 0001-01-01.
  return std::isfinite(value) && value > static_cast<double>(kFirstDay - 1) &&
         value < static_cast<double>(kLastDay + 1);
}

TDateTime Now() {
  return DateTimeFromHostTime(HostNow());
}

TDateTime Date() { return std::trunc(Now()); }

bool TryEncodeDate(int year, int month, int day, TDateTime* result) {
  // The month test must come before DaysInMonth, which relies on it. 2000-02-29 passes, 1900-02-29
  // does not.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  *result = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                              static_cast<unsigned>(day)) -
                                kEpochDay);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime* result) {
  // There is no leap second: 60 is refused. The largest accepted time is 86399999 ms, so the
  // result stays below 1; 06:00 gives 21600000 / 86400000 = 0.25.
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

// Date and time of day both come from Split, so they agree when rounding carries over:
// 1.9999999999 decodes as the date of day 2 and, in TryDecodeTime, as 00:00:00.000.
bool TryDecodeDate(TDateTime value, int* year, int* month, int* day) {
  if (!IsValidDateTime(value)) return false;
  int64_t d, ms;
  Split(value, &d, &ms);
  CivilFromDays(d + kEpochDay, year, month, day);
  return true;
}

bool TryDecodeTime(TDateTime value, int* hour, int* minute, int* second, int* millisecond) {
  if (!IsValidDateTime(value)) return false;
  int64_t d, ms;
  Split(value, &d, &ms);
  *hour = static_cast<int>(ms / 3600000);
  *minute = static_cast<int>(ms / 60000 % 60);
  *second = static_cast<int>(ms / 1000 % 60);
  *millisecond = static_cast<int>(ms % 1000);
  return true;
}

void DecodeDate(TDateTime value, int* year, int* month, int* day) {
  if (!TryDecodeDate(value, year, month, day)) OutOfRange();
}

void DecodeTime(TDateTime value, int* hour, int* minute, int* second, int* millisecond) {
  if (!TryDecodeTime(value, hour, minute, second, millisecond)) OutOfRange();
}

int DayOfWeek(TDateTime value) {
  if (!IsValidDateTime(value)) OutOfRange();
  int64_t d, ms;
  // The remainder in C++ keeps the sign of the dividend, hence the second + 7 and % 7 below. Day
  // -8 gives -2, then 5, which is returned as 6, Friday.
  Split(value, &d, &ms);
  // Day 0 (1899-12-30) was a Saturday.
  int64_t w = ((d + 6) % 7 + 7) % 7;  // 0 = Sunday
  return static_cast<int>(w) + 1;
}

bool TryDateTimeFromHostTime(const struct timespec& time, TDateTime* result) {
  // Far outside the calendar the host cannot break the time down (its year is an int); refuse
  // those before adding the zone offset so nothing can overflow.
  constexpr int64_t kLimit = (kLastDay + 2 - kEpochDay) * kSecondsPerDay;
  // Only a coarse bound; the exact calendar limit is tested in FromLocalSeconds, once the zone
  // offset has been added and the local day is known.
  if (time.tv_sec < -kLimit || time.tv_sec > kLimit || time.tv_nsec < 0 || time.tv_nsec >= 1000000000L)
    return false;
  int64_t offset = 0;
  // The offset is asked for at this very instant, not for today, so a summer date gets its own
  // offset even when converted in winter.
  if (!LocalOffsetAt(time.tv_sec, &offset)) return false;
  return FromLocalSeconds(static_cast<int64_t>(time.tv_sec) + offset, time.tv_nsec, result);
}

TDateTime DateTimeFromHostTime(const struct timespec& time) {
  TDateTime r;
  if (!TryDateTimeFromHostTime(time, &r)) OutOfRange();
  return r;
}

// Goes through calendar fields because the zone offset depends on the local time being converted.
// The result has millisecond resolution and is written only after every step has succeeded.
bool TryHostTimeFromDateTime(TDateTime value, struct timespec* result) {
  int y, mo, d, h, mi, s, ms;
  if (!TryDecodeDate(value, &y, &mo, &d) || !TryDecodeTime(value, &h, &mi, &s, &ms)) return false;
  time_t t = 0;
  if (!LocalToUnix(y, mo, d, h, mi, s, &t)) return false;
  result->tv_sec = t;
  result->tv_nsec = static_cast<long>(ms) * 1000000L;
  return true;
}

struct timespec HostTimeFromDateTime(TDateTime value) {
  struct timespec ts {};
  if (!TryHostTimeFromDateTime(value, &ts)) OutOfRange();
  return ts;
}

uint64_t FileTimeToUInt64(const FILETIME& time) {
  // The cast must precede the shift: shifting a 32-bit value by 32 is undefined.
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FileTimeFromUInt64(uint64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<uint32_t>(ticks);
  ft.dwHighDateTime = static_cast<uint32_t>(ticks >> 32);
  return ft;
}

bool TryFileTimeFromHostTime(const struct timespec& time, FILETIME* result) {
  if (time.tv_nsec < 0 || time.tv_nsec >= 1000000000L) return false;
  const int64_t sec = static_cast<int64_t>(time.tv_sec);
  constexpr int64_t kMaxSeconds = static_cast<int64_t>(kMaxFileTimeTicks / kTicksPerSecond) - kFileTimeUnixSeconds;
  // Bounding the seconds first keeps the addition and multiplication below from overflowing.
  if (sec < -kFileTimeUnixSeconds || sec > kMaxSeconds) return false;
  const uint64_t ticks = static_cast<uint64_t>(sec + kFileTimeUnixSeconds) * kTicksPerSecond +
                         static_cast<uint64_t>(time.tv_nsec / 100);
  // The last permitted second is only partly usable: 2^63 - 1 ticks end 4775807 ticks into it, so
  // 477580799 ns still fits and 477580800 ns does not.
  if (ticks > kMaxFileTimeTicks) return false;
  *result = FileTimeFromUInt64(ticks);
  return true;
}

FILETIME FileTimeFromHostTime(const struct timespec& time) {
  FILETIME ft;
  if (TryFileTimeFromHostTime(time, &ft)) return ft;
  // The sign of the seconds picks the end to clamp to: times before 1601 are negative and become
  // 0.
  return FileTimeFromUInt64(time.tv_sec < 0 ? 0 : kMaxFileTimeTicks);
}

struct timespec HostTimeFromFileTime(const FILETIME& time) {
  // Whole seconds since 1601 fit easily in 64 bits for every FILETIME, so no step can overflow.
  const uint64_t ticks = FileTimeToUInt64(time);
  struct timespec ts {};
  // The quotient turns signed before the subtraction, since times before 1970 must come out
  // negative. The nanoseconds still count forward: 1 tick gives -11644473600 s and 100 ns.
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kFileTimeUnixSeconds);
  ts.tv_nsec = static_cast<long>(ticks % kTicksPerSecond * 100);
  return ts;
}

bool TryDateTimeFromFileTime(const FILETIME& utc, TDateTime* result) {
  if (FileTimeToUInt64(utc) > kMaxFileTimeTicks) return false;
  // A FILETIME reaches past year 9999, so this step can still refuse a value that passed the test
  // above.
  return TryDateTimeFromHostTime(HostTimeFromFileTime(utc), result);
}

bool TryFileTimeFromDateTime(TDateTime local, FILETIME* result) {
  struct timespec ts {};
  // A valid date-time before 1601 fails in the second step, as FILETIME has no value for it.
  return TryHostTimeFromDateTime(local, &ts) && TryFileTimeFromHostTime(ts, result);
}

TDateTime DateTimeFromFileTime(const FILETIME& utc) {
  TDateTime r;
  if (!TryDateTimeFromFileTime(utc, &r)) OutOfRange();
  return r;
}

FILETIME FileTimeFromDateTime(TDateTime local) {
  FILETIME ft;
  if (!TryFileTimeFromDateTime(local, &ft)) OutOfRange();
  return ft;
}

bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local) {
  const uint64_t ticks = FileTimeToUInt64(utc);
  if (ticks > kMaxFileTimeTicks) return false;
  struct timespec ts = HostTimeFromFileTime(utc);
  int64_t offsetSeconds = 0;
  if (!LocalOffsetAt(ts.tv_sec, &offsetSeconds)) return false;
  // |offset| is below a day, ticks below 2^63: the sum is checked against both ends before it is
  // formed.
  const int64_t offset = offsetSeconds * kTicksPerSecond;
  const int64_t base = static_cast<int64_t>(ticks);
  // Near the 1601 end a negative offset has no room: at -3600 s, anything below 36000000000 ticks
  // is refused.
  if (offset < 0 ? base < -offset : base > static_cast<int64_t>(kMaxFileTimeTicks) - offset) return false;
  *local = FileTimeFromUInt64(static_cast<uint64_t>(base + offset));
  return true;
}

bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME* utc) {
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(local, &st)) return false;
  time_t t;
  if (!LocalToUnix(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, &t)) return false;
  // SYSTEMTIME stops at milliseconds, so the part below a second is taken from the original ticks
  // and survives to the full 100 ns.
  uint64_t sub = FileTimeToUInt64(local) % kTicksPerSecond;
  struct timespec ts {};
  ts.tv_sec = t;
  ts.tv_nsec = static_cast<long>(sub * 100);
  return TryFileTimeFromHostTime(ts, utc);
}

bool FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME* system) {
  uint64_t ticks = FileTimeToUInt64(time);
  if (ticks >= 0x8000000000000000ULL) return false;
  int64_t seconds = static_cast<int64_t>(ticks / kTicksPerSecond);
  int64_t day = seconds / kSecondsPerDay;  // days since 1601-01-01
  int64_t secOfDay = seconds % kSecondsPerDay;
  int y, m, d;
  // DaysFromCivil(1601, 1, 1) is -134774, which moves the day count from 1601 to 1970.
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
  // The last FILETIME falls within year 30828, so 30827 is the last year that fits whole and the
  // tick product cannot overflow. wDayOfWeek is ignored.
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
  // Seven bits hold the year, 1980 + 127 = 2107. For 2000-03-15 13:45:31 the words are 10240 + 96
  // + 15 = 10351 and 26624 + 1440 + 15 = 28079.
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
  // The bit fields can hold month 0 or 15, hour 31 or second 62; this call is what refuses them.
  return SystemTimeToFileTime(s, local);
}

int32_t DateTimeToFileDate(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  if (!TryDecodeDate(value, &y, &mo, &d) || !TryDecodeTime(value, &h, &mi, &s, &ms)) return -1;
  if (y < 1980 || y > 2107) return -1;
  uint32_t date = static_cast<uint32_t>(((y - 1980) << 9) | (mo << 5) | d);
  uint32_t time = static_cast<uint32_t>((h << 11) | (mi << 5) | (s / 2));
  // From 2044 on the top bit is set and the stamp is negative, so callers must compare with -1,
  // not test for below zero. No valid date packs to -1, as its month would be 15.
  return static_cast<int32_t>((date << 16) | time);
}

TDateTime FileDateToDateTime(int32_t fileDate) {
  // Made unsigned so that shifting a stamp from 2044 or later brings in no sign bits.
  uint32_t v = static_cast<uint32_t>(fileDate);
  uint32_t date = v >> 16, time = v & 0xFFFF;
  TDateTime d, t;
  if (!TryEncodeDate(static_cast<int>((date >> 9) + 1980), static_cast<int>((date >> 5) & 0xF),
                     static_cast<int>(date & 0x1F), &d) ||
      !TryEncodeTime(static_cast<int>(time >> 11), static_cast<int>((time >> 5) & 0x3F),
                     static_cast<int>((time & 0x1F) * 2), 0, &t))
    return 0;
  // Plain addition is right only because stamp dates start at 1980, day 29221, well above day 0.
  // For the same reason no valid stamp yields the failure value 0.
  return d + t;
}

}  // namespace vantrell::platform
