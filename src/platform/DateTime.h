// The platform date-time and the file-system time formats.
//
// TDateTime is a double: whole days since 30 December 1899, the time of day as the fraction, in
// local time (the host's time zone, TZ). File times on the machine are FILETIME values (100 ns
// ticks since 1 January 1601, UTC) as the Windows calls report them; DOS date stamps (the packed
// date in the high 16 bits, time in the low 16) keep two-second resolution, odd seconds rounded
// down, and cover 1980 to 2107.
//
// Every conversion is total. A date-time outside years 1..9999 (or NaN, an infinity), a FILETIME
// of 2^63 ticks or more, a host time whose local date has no date-time: the Try forms answer
// false and leave the result alone, the plain forms raise std::out_of_range (the plain
// FileTimeFromHostTime and HostTimeFromFileTime clamp instead, see there). Damaged stored dates
// therefore reach the caller as a failure, never as a wrapped number.
#pragma once

#include <cstdint>
#include <ctime>
#include <stdexcept>

namespace vantrell::platform {

using TDateTime = double;

struct FILETIME {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};

struct SYSTEMTIME {
  uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
  uint16_t wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};

// The current local date and time.
TDateTime Now();
TDateTime Date();  // today, time of day 0

// Encodes a date (year 1..9999) or a time of day; answer false for fields out of range.
bool TryEncodeDate(int year, int month, int day, TDateTime* result);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime* result);
// As above; raise std::invalid_argument for fields out of range.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
// True for a finite value whose date lies in years 1..9999.
bool IsValidDateTime(TDateTime value);
// Raise std::out_of_range unless IsValidDateTime(value).
void DecodeDate(TDateTime value, int* year, int* month, int* day);
void DecodeTime(TDateTime value, int* hour, int* minute, int* second, int* millisecond);
bool TryDecodeDate(TDateTime value, int* year, int* month, int* day);
bool TryDecodeTime(TDateTime value, int* hour, int* minute, int* second, int* millisecond);
// 1 = Sunday ... 7 = Saturday, as the framework counts. Raises std::out_of_range as DecodeDate.
int DayOfWeek(TDateTime value);

// Local date-time <-> host time (seconds since 1970 UTC plus nanoseconds). The Try forms answer
// false for a date-time out of range, a host time whose local date is outside years 1..9999, or a
// local time the host cannot place; the plain forms raise std::out_of_range then.
bool TryDateTimeFromHostTime(const struct timespec& time, TDateTime* result);
bool TryHostTimeFromDateTime(TDateTime value, struct timespec* result);
TDateTime DateTimeFromHostTime(const struct timespec& time);
struct timespec HostTimeFromDateTime(TDateTime value);

// FILETIME (UTC) <-> host time. TryFileTimeFromHostTime answers false before 1601 and at 2^63
// ticks or more; the plain form clamps to those ends (host file times never reach them).
// HostTimeFromFileTime is exact for every FILETIME.
bool TryFileTimeFromHostTime(const struct timespec& time, FILETIME* result);
FILETIME FileTimeFromHostTime(const struct timespec& time);
struct timespec HostTimeFromFileTime(const FILETIME& time);
// FILETIME (UTC) <-> local date-time; Try forms answer false, plain forms raise std::out_of_range.
bool TryDateTimeFromFileTime(const FILETIME& utc, TDateTime* result);
bool TryFileTimeFromDateTime(TDateTime local, FILETIME* result);
TDateTime DateTimeFromFileTime(const FILETIME& utc);
FILETIME FileTimeFromDateTime(TDateTime local);
uint64_t FileTimeToUInt64(const FILETIME& time);
FILETIME FileTimeFromUInt64(uint64_t ticks);

// The Windows conversions of the same names; answer false on values they cannot represent.
bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local);
bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME* utc);
bool FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME* system);
bool SystemTimeToFileTime(const SYSTEMTIME& system, FILETIME* time);
// DOS date and time words of a local FILETIME; false outside 1980..2107.
bool FileTimeToDosDateTime(const FILETIME& local, uint16_t* dosDate, uint16_t* dosTime);
bool DosDateTimeToFileTime(uint16_t dosDate, uint16_t dosTime, FILETIME* local);

// The framework's DOS stamp routines: the packed stamp (date << 16 | time) of a local date-time,
// -1 when it lies outside 1980..2107 (or is no valid date-time at all), and back (0 for a stamp that is not a valid date).
int32_t DateTimeToFileDate(TDateTime value);
TDateTime FileDateToDateTime(int32_t fileDate);

}  // namespace vantrell::platform
