// The platform date-time and its conversions to host, FILETIME and DOS stamps.
#include "platform/DateTime.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace vantrell::platform {
namespace {

// Runs the test body in a fixed zone with summer time, restoring the host's afterwards.
class DateTimeTest : public ::testing::Test {
 protected:
  // The string getenv returns may be overwritten or moved by the setenv below, so it is copied
  // into saved_ first. nullopt records that TZ was not set at all, which differs from being set to
  // an empty string.
  void SetUp() override {
    const char* tz = getenv("TZ");
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    // POSIX zone strings count hours west of Greenwich, so CET-1 lies one hour ahead of UTC.
    // Summer time runs from the last Sunday in March to the last Sunday in October, ending at
    // 3:00. The two-hour summer offset expected below rests on this rule.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    // An unset TZ has to be removed again rather than set to "", because the C library treats an
    // empty TZ as UTC and not as the host's default zone.
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// A date is a count of days with 1899-12-30 as zero, so 1900-01-01 is 2 and 1899-12-29 is -1. Each
// row is checked both ways, encoding and decoding.
TEST_F(DateTimeTest, EncodeDecodeKnownDays) {
  struct Case {
    int y, m, d;
    double value;
  } cases[] = {{1899, 12, 30, 0}, {1900, 1, 1, 2}, {1899, 12, 29, -1}, {2000, 1, 1, 36526},
               {2000, 2, 29, 36585}, {1980, 1, 1, 29221}, {9999, 12, 31, 2958465}, {1, 1, 1, -693593}};
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.value) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    DecodeDate(c.value, &y, &m, &d);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.value;
  }
  TDateTime t;
  EXPECT_FALSE(TryEncodeDate(1999, 2, 29, &t));
  EXPECT_FALSE(TryEncodeDate(2000, 13, 1, &t));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, &t));
  EXPECT_THROW(EncodeDate(0, 1, 1), std::invalid_argument);
  EXPECT_EQ(DayOfWeek(EncodeDate(2000, 1, 1)), 7);  // a Saturday

  TDateTime noon = EncodeDate(2003, 7, 14) + EncodeTime(12, 34, 56, 789);
  int h, mi, s, ms;
  DecodeTime(noon, &h, &mi, &s, &ms);
  // The four fields are packed into one number so that one comparison covers them: 12 * 10000000 +
  // 34 * 100000 + 56 * 1000 + 789 = 123456789.
  EXPECT_EQ(h * 10000000 + mi * 100000 + s * 1000 + ms, 123456789);
  // The fraction of a day before 1899-12-30 still counts forward from midnight.
  DecodeTime(-1.25, &h, &mi, &s, &ms);
  // -1.25 means day -1 plus a quarter of a day, read by its size and not its sign, so the hour is
  // 6 and not 18.
  EXPECT_EQ(h, 6);
}

TEST_F(DateTimeTest, LocalTimeAgainstHostAndFileTime) {
  // 2001-07-01 12:00 CEST is 10:00 UTC.
  TDateTime summer = EncodeDate(2001, 7, 1) + EncodeTime(12, 0, 0, 0);
  struct timespec ts = HostTimeFromDateTime(summer);
  EXPECT_EQ(ts.tv_sec, 993981600);
  EXPECT_DOUBLE_EQ(DateTimeFromHostTime(ts), summer);
  FILETIME ft = FileTimeFromDateTime(summer);
  // FILETIME counts 100 ns ticks from 1601-01-01 UTC. The Unix seconds are moved by the
  // 11644473600 seconds between 1601 and 1970, then multiplied by ten million ticks a second.
  EXPECT_EQ(FileTimeToUInt64(ft), (993981600ULL + 11644473600ULL) * 10000000ULL);
  EXPECT_DOUBLE_EQ(DateTimeFromFileTime(ft), summer);

  FILETIME local;
  ASSERT_TRUE(FileTimeToLocalFileTime(ft, &local));
  EXPECT_EQ(FileTimeToUInt64(local) - FileTimeToUInt64(ft), 2 * 3600 * 10000000ULL);
  FILETIME back;
  ASSERT_TRUE(LocalFileTimeToFileTime(local, &back));
  EXPECT_EQ(FileTimeToUInt64(back), FileTimeToUInt64(ft));

  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(ft, &st));
  EXPECT_EQ(st.wYear * 10000 + st.wMonth * 100 + st.wDay, 20010701);
  EXPECT_EQ(st.wHour, 10);
  EXPECT_EQ(st.wDayOfWeek, 0);  // a Sunday
}

TEST_F(DateTimeTest, DosStampsKeepTwoSecondsAndTheirRange) {
  struct Case {
    int y, mo, d, h, mi, s;
    // The date sits in the high half and the time in the low half. For 2001-02-03 the date is (21
    // << 9) | (2 << 5) | 3 = 0x2A43; for 04:05:07 the time is (4 << 11) | (5 << 5) | 3 = 0x20A3,
    // with 7 halved to 3 and read back as 6.
    int32_t stamp;  // -1: outside the range
    int keptSecond;
  } cases[] = {
      {1980, 1, 1, 0, 0, 0, 0x00210000, 0},  {2001, 2, 3, 4, 5, 7, 0x2A4320A3, 6},
      {2107, 12, 31, 23, 59, 59, static_cast<int32_t>(0xFF9FBF7D), 58},
      {1979, 12, 31, 23, 59, 59, -1, 0},     {2108, 1, 1, 0, 0, 0, -1, 0},
  };
  for (const Case& c : cases) {
    TDateTime v = EncodeDate(c.y, c.mo, c.d) + EncodeTime(c.h, c.mi, c.s, 0);
    int32_t stamp = DateTimeToFileDate(v);
    EXPECT_EQ(stamp, c.stamp) << c.y;
    // The comparison is with -1 and not with "below zero", because the valid stamp for 2107 has
    // its top bit set and is negative too.
    if (stamp == -1) continue;
    TDateTime back = FileDateToDateTime(stamp);
    int h, mi, s, ms;
    DecodeTime(back, &h, &mi, &s, &ms);
    EXPECT_EQ(s, c.keptSecond);
    EXPECT_DOUBLE_EQ(std::floor(back), EncodeDate(c.y, c.mo, c.d));

    FILETIME local;
    uint16_t date, time;
    ASSERT_TRUE(DosDateTimeToFileTime(static_cast<uint16_t>(stamp >> 16), static_cast<uint16_t>(stamp), &local));
    ASSERT_TRUE(FileTimeToDosDateTime(local, &date, &time));
    EXPECT_EQ((int32_t{date} << 16) | time, stamp);
  }
  EXPECT_EQ(FileDateToDateTime(0), 0.0) << "a stamp that is no date";
}

// Values far outside 1601..9999 (damaged stored dates) come back as failures, never wrapped or
// undefined arithmetic; the sanitizer build proves the latter.
TEST_F(DateTimeTest, OutOfRangeValuesFailVisibly) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    bool valid;
  } values[] = {
      {-693593.0, true},  {-693593.999, true}, {2958465.999, true}, {0.0, true},
      {-693594.0, false}, {2958466.0, false},  {1e300, false},      {-1e300, false},
      {9.3e18, false},    {-9.3e18, false},    {inf, false},        {-inf, false},
      {nan, false},
  };
  for (const Case& c : values) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(IsValidDateTime(c.value), c.valid);
    // -7 is a marker that no valid date gives, so finding it in y after a refused decode shows
    // that the result was not touched.
    int y = -7, mo = -7, d = -7, h = -7, mi = -7, s = -7, ms = -7;
    EXPECT_EQ(TryDecodeDate(c.value, &y, &mo, &d), c.valid);
    EXPECT_EQ(TryDecodeTime(c.value, &h, &mi, &s, &ms), c.valid);
    if (!c.valid) {
      EXPECT_EQ(y, -7) << "a failed decode leaves its results alone";
      EXPECT_THROW(DecodeDate(c.value, &y, &mo, &d), std::out_of_range);
      EXPECT_THROW(DecodeTime(c.value, &h, &mi, &s, &ms), std::out_of_range);
      EXPECT_THROW(DayOfWeek(c.value), std::out_of_range);
      EXPECT_THROW(FileTimeFromDateTime(c.value), std::out_of_range);
      EXPECT_THROW(HostTimeFromDateTime(c.value), std::out_of_range);
      struct timespec ts {};
      FILETIME ft;
      EXPECT_FALSE(TryHostTimeFromDateTime(c.value, &ts));
      EXPECT_FALSE(TryFileTimeFromDateTime(c.value, &ft));
      EXPECT_EQ(DateTimeToFileDate(c.value), -1);
    }
  }

  // The other direction: host times and FILETIMEs whose date has no date-time.
  struct HostCase {
    // The rows near 9999 and 10000 keep a day's distance from the boundary, so the local zone
    // offset cannot carry them across it. Nanoseconds outside 0 to 999999999 are refused in both
    // directions, whatever the seconds are.
    int64_t seconds;
    long nanoseconds;
    bool dateTime, fileTime;
  } hosts[] = {
      {0, 0, true, true},
      {-11644473600LL, 0, true, true},             // 1601-01-01 UTC
      {-11644473601LL, 0, true, false},            // before any FILETIME
      {253402300799LL - 86400, 0, true, true},     // late in 9999
      {253402300800LL + 86400, 0, false, true},    // in 10000
      {INT64_MAX, 0, false, false},
      {INT64_MIN, 0, false, false},
      {910692730085LL, 477580800, false, false},   // just past the last FILETIME
      {0, -1, false, false},
      {0, 1000000000L, false, false},
  };
  for (const HostCase& c : hosts) {
    SCOPED_TRACE(c.seconds);
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(c.seconds);
    ts.tv_nsec = c.nanoseconds;
    TDateTime dt;
    FILETIME ft;
    EXPECT_EQ(TryDateTimeFromHostTime(ts, &dt), c.dateTime);
    EXPECT_EQ(TryFileTimeFromHostTime(ts, &ft), c.fileTime);
    if (!c.dateTime) {
      EXPECT_THROW(DateTimeFromHostTime(ts), std::out_of_range);
    }
    if (!c.fileTime) {
      // The plain form clamps to the ends of the FILETIME range.
      uint64_t clamped = FileTimeToUInt64(FileTimeFromHostTime(ts));
      EXPECT_TRUE(clamped == 0 || clamped == 0x7FFFFFFFFFFFFFFFULL) << clamped;
    }
  }
  // The values are the largest signed 64-bit count, the one after it and the largest unsigned one.
  // Read as signed, the last would be -1 and give a time before 1601, which the check for positive
  // seconds would catch.
  for (uint64_t ticks : {0x7FFFFFFFFFFFFFFFULL, 0x8000000000000000ULL, ~0ULL}) {
    SCOPED_TRACE(ticks);
    FILETIME ft = FileTimeFromUInt64(ticks), local;
    TDateTime dt;
    struct timespec ts = HostTimeFromFileTime(ft);
    EXPECT_GT(ts.tv_sec, 0);
    EXPECT_FALSE(TryDateTimeFromFileTime(ft, &dt));
    EXPECT_THROW(DateTimeFromFileTime(ft), std::out_of_range);
    EXPECT_FALSE(FileTimeToLocalFileTime(ft, &local)) << "the zone offset pushes it past the end";
    // The largest signed value is left out here: going from local time to UTC subtracts the
    // offset, which moves it back into the range instead of past its end.
    if (ticks > 0x7FFFFFFFFFFFFFFFULL) {
      EXPECT_FALSE(LocalFileTimeToFileTime(ft, &local));
    }
  }
  FILETIME earliest = FileTimeFromUInt64(0), shifted;
  TDateTime dt;
  EXPECT_FALSE(LocalFileTimeToFileTime(earliest, &shifted)) << "local midnight 1601 is before 1601 UTC";
  EXPECT_TRUE(TryDateTimeFromFileTime(earliest, &dt));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, &dt));
}

}  // namespace
}  // namespace vantrell::platform
