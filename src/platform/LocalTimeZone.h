// The host's side of local time, under the calendar arithmetic of DateTime.cpp: the clock and the
// local time zone. Each back end of the layer has its own (LocalTimeZone.cpp on Linux, from the C
// library and TZ; win32/LocalTimeZone.cpp from the system's time zone).
#pragma once

#include <cstdint>
#include <ctime>

namespace vantrell::platform {

// The current time (seconds since 1970 UTC and nanoseconds).
struct timespec HostNow();
// Seconds the local time is ahead of UTC at the UTC second `utc`; false when the host cannot say.
bool LocalOffsetAt(int64_t utc, int64_t* offset);
// The UTC second of a local broken-down time (month 1..12); false when the host cannot place it.
bool LocalToUnix(int year, int month, int day, int hour, int minute, int second, time_t* out);

}  // namespace vantrell::platform
