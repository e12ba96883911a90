// The platform date-time and its conversions to host, FILETIME and DOS stamps.
#include "platform/DateTime.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace vantrell::platform {
namespace {

// Runs the test body in a fixed zone with summer time, restoring the host's afterwards.
class DateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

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
  EXPECT_EQ(h * 10000000 + mi * 100000 + s * 1000 + ms, 123456789);
  // The fraction of a day before 1899-12-30 still counts forward from midnight.
  DecodeTime(-1.25, &h, &mi, &s, &ms);
  EXPECT_EQ(h, 6);
}

TEST_F(DateTimeTest, LocalTimeAgainstHostAndFileTime) {
  // 2001-07-01 12:00 CEST is 10:00 UTC.
  TDateTime summer = EncodeDate(2001, 7, 1) + EncodeTime(12, 0, 0, 0);
  struct timespec ts = HostTimeFromDateTime(summer);
  EXPECT_EQ(ts.tv_sec, 993981600);
  EXPECT_DOUBLE_EQ(DateTimeFromHostTime(ts), summer);
  FILETIME ft = FileTimeFromDateTime(summer);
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

}  // namespace
}  // namespace vantrell::platform
