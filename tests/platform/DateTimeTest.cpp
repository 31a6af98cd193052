/*
 * Checks the date serial calendar, in which day 0 is 1899-12-30. Encoding and decoding must agree
 * on every day from year 1 through 9999. Invalid dates and times must raise EConvertError with the
 * platform message. DateTimeToText leaves out a zero time or a zero date part. The tests share no
 * state and need no call order.
 */
#include <gtest/gtest.h>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"

using namespace gridlark;

TEST(DateTime, EncodeAndDecodeAgreeOverTheCalendar) {
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_DOUBLE_EQ(EncodeDate(1904, 1, 1), 1462);
  EXPECT_DOUBLE_EQ(EncodeDate(2023, 5, 17), 45063);
  // The ends of the range are -693593, the first day of year 1, and 2958465, the last day of 9999.
  // Day 59 is 1900-02-28 and day 60 is the day after it.
  for (double day : {-693593.0, -1.0, 0.0, 59.0, 60.0, 1462.0, 45063.0, 2958465.0}) {
    TDateTimeParts p;
    ASSERT_TRUE(DecodeDateTime(day, p)) << day;
    EXPECT_DOUBLE_EQ(EncodeDate(p.Year, p.Month, p.Day), day);
  }
  TDateTimeParts p;
  // 3e6 lies past the last day of year 9999, so decoding reports failure instead of giving a later
  // year.
  EXPECT_FALSE(DecodeDateTime(3e6, p));
  EXPECT_FALSE(DecodeDateTime(std::numeric_limits<double>::quiet_NaN(), p));
  // Every day of the calendar decodes to the day after the one before.
  int y = 1, m = 1, d = 1;
  // Walks every serial in order against a hand-advanced y/m/d, so any skipped or repeated day
  // shows at its first serial. After the last day of 9999 the walk leaves y at 10000.
  for (int64_t day = -693593; day <= 2958465; ++day) {
    ASSERT_TRUE(DecodeDateTime(double(day), p)) << day;
    ASSERT_TRUE(p.Year == y && p.Month == m && p.Day == d) << day << ": " << p.Year << "-" << p.Month << "-" << p.Day;
    if (++d > DaysInMonth(y, m)) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  }
  EXPECT_EQ(y, 10000);
}

TEST(DateTime, InvalidDatesAndTimesRaiseThePlatformMessages) {
  try {
    EncodeDate(2023, 4, 31);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to date encode");
  }
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
  // Hour 24 is out of range. 18 hours is 18/24 = 0.75 of a day.
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_DOUBLE_EQ(EncodeTime(18, 0, 0, 0), 0.75);
}

TEST(DateTime, TextLeavesOutMidnightAndTheZeroDay) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {45063, "5/17/2023"},
      {45063.75, "5/17/2023 6:00:00 PM"},
      {45063 + 1.0 / 86400, "5/17/2023 12:00:01 AM"},
      {0.5, "12:00:00 PM"},
      {0, "12:00:00 AM"},
      {0.99999999999, "12/31/1899"},     // rounds up to the next midnight
      {-1.25, "12/29/1899 6:00:00 AM"},
      {1e7, "10000000"},                 // beyond year 9999: the number
  };
  // A zero date part prints the time alone and a zero time prints the date alone. 0.99999999999
  // rounds up to day 1, so it prints as a date.
  for (const auto& c : cases) EXPECT_EQ(DateTimeToText(c.v), c.text) << c.v;
}
