// The clock and the local time zone from the C library: TZ decides the zone, as for every host
// program.
#include "platform/LocalTimeZone.h"

namespace vantrell::platform {

struct timespec HostNow() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts;
}

bool LocalOffsetAt(int64_t utc, int64_t* offset) {
  struct tm tm {};
  const time_t t = static_cast<time_t>(utc);
  if (!localtime_r(&t, &tm)) return false;
  *offset = tm.tm_gmtoff;
  return true;
}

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

}  // namespace vantrell::platform
