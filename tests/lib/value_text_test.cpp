/*
 * Checks the conversion of dates, times, timestamps, integers, numbers and booleans to and from
 * text. Days are counted from 0001-01-01 as day 1, and times as milliseconds since midnight. Each
 * parser returns false on bad text. Tables of accepted and refused inputs pin down where
 * whitespace, signs, AM/PM suffixes, fractions and ranges are allowed.
 */
#include "engine/lib/value_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace tarn {
namespace {

TEST(ValueTextTest, DayNumbersCountFromTheFirstOfJanuaryOfYearOne) {
  struct Row {
    int year, month, day;
    std::int32_t number;
  };
  // Example: day 1156 is 0004-03-01. Years 1 to 3 hold 1095 days; January and the leap-year
  // February of year 4 add 31 + 29 = 60, and the next day is 1095 + 60 + 1.
  const Row rows[] = {{1, 1, 1, 1},           {1, 12, 31, 365},       {4, 3, 1, 1156},
                      {1899, 12, 30, 693594}, {1970, 1, 1, 719163},   {2000, 2, 29, 730179},
                      {2024, 3, 7, 738952},   {9999, 12, 31, 3652059}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(EncodeDayNumber(row.year, row.month, row.day), row.number);
    const TCivilDate date = DecodeDayNumber(row.number);
    EXPECT_EQ(date.year, row.year);
    EXPECT_EQ(date.month, row.month);
    EXPECT_EQ(date.day, row.day);
  }
  // Fixed seed 7, so any failure repeats. Each day number up to 3652059 (9999-12-31) must decode
  // to a valid date that encodes back to the same number.
  std::mt19937 random(7);
  for (int i = 0; i < 10000; ++i) {
    const std::int32_t n = std::uniform_int_distribution<std::int32_t>(1, 3652059)(random);
    const TCivilDate d = DecodeDayNumber(n);
    ASSERT_TRUE(IsValidDate(d.year, d.month, d.day)) << n;
    ASSERT_EQ(EncodeDayNumber(d.year, d.month, d.day), n);
  }
  // Any int32 decodes without trouble.
  EXPECT_EQ(FormatDate(std::numeric_limits<std::int32_t>::min()).empty(), false);
}

TEST(ValueTextTest, ParsesDatesTimesAndTimestamps) {
  struct Row {
    const char* text;
    bool date_ok;
    std::int32_t day;
  };
  // Accepted forms include surrounding spaces and month or day numbers without a leading zero.
  // Refused forms include a nonexistent leap day, month 13, slashes, a five-digit year, trailing
  // characters, empty text and year 0.
  for (const Row& row :
       {Row{"2024-03-07", true, 738952}, Row{" 2024-3-7 ", true, 738952}, Row{"1-1-1", true, 1},
        Row{"2023-02-29", false, 0}, Row{"2024-13-01", false, 0}, Row{"2024/03/07", false, 0},
        Row{"12024-01-01", false, 0}, Row{"2024-03-07x", false, 0}, Row{"", false, 0},
        Row{"0-01-01", false, 0}}) {
    SCOPED_TRACE(row.text);
    std::int32_t day = -1;
    EXPECT_EQ(ParseDateText(row.text, day), row.date_ok);
    if (row.date_ok) {
      EXPECT_EQ(day, row.day);
    }
  }
  struct TimeRow {
    const char* text;
    bool ok;
    std::int32_t ms;
  };
  // Worked values: 14:30 is 14 * 3600000 + 30 * 60000 = 52200000. "2:05 PM" adds 12 hours to reach
  // 50700000. "12:00am" is midnight and "12:00 PM" is noon. A fraction of up to three digits gives
  // milliseconds (".5" is 500, ".050" is 50); four digits are refused.
  for (const TimeRow& row :
       {TimeRow{"14:30", true, 52200000}, TimeRow{"14:30:15", true, 52215000},
        TimeRow{"14:30:15.5", true, 52215500}, TimeRow{"14:30:15.050", true, 52215050},
        TimeRow{"2:05 PM", true, 50700000}, TimeRow{"12:00am", true, 0},
        TimeRow{"12:00 PM", true, 43200000}, TimeRow{"13:00 PM", false, 0},
        TimeRow{"24:00", false, 0}, TimeRow{"10:60", false, 0}, TimeRow{"10", false, 0},
        TimeRow{"10:00:00.1234", false, 0}, TimeRow{"10:00:", false, 0}}) {
    SCOPED_TRACE(row.text);
    std::int32_t ms = -1;
    EXPECT_EQ(ParseTimeText(row.text, ms), row.ok);
    if (row.ok) {
      EXPECT_EQ(ms, row.ms);
    }
  }
  double stamp = 0;
  // Date and time may be separated by more than one space. 36001002 ms is 10 h (36000000) plus 1 s
  // plus 2 ms.
  ASSERT_TRUE(ParseTimestampText("2024-03-07  10:00:01.002", stamp));
  EXPECT_EQ(stamp, MakeTimestamp(738952, 36001002));
  // A timestamp needs both parts, and a 'T' separator is not accepted.
  EXPECT_FALSE(ParseTimestampText("2024-03-07", stamp));
  EXPECT_FALSE(ParseTimestampText("2024-03-07T10:00", stamp));
  EXPECT_EQ(FormatTimestamp(MakeTimestamp(738952, 36001002)), "2024-03-07 10:00:01.002");
  EXPECT_EQ(FormatTime(52215050), "14:30:15.050");
}

TEST(ValueTextTest, ParsesIntegersNumbersAndBooleans) {
  struct Row {
    const char* text;
    std::int64_t min, max;
    bool ok;
    std::int64_t value;
  };
  // Bounds are inclusive: -32768 passes for a 16-bit range and 32768 fails. A single sign is
  // allowed, a decimal point is not, and a value past the int64 maximum fails instead of wrapping.
  for (const Row& row :
       {Row{"42", 0, 100, true, 42}, Row{" -32768 ", -32768, 32767, true, -32768},
        Row{"+7", 0, 9, true, 7}, Row{"32768", -32768, 32767, false, 0},
        Row{"+-5", -9, 9, false, 0}, Row{"1.0", 0, 9, false, 0}, Row{"", 0, 9, false, 0},
        Row{"-", -9, 9, false, 0},
        Row{"9223372036854775808", 0, std::numeric_limits<std::int64_t>::max(), false, 0}}) {
    SCOPED_TRACE(row.text);
    std::int64_t value = -1;
    EXPECT_EQ(ParseIntegerText(row.text, row.min, row.max, value), row.ok);
    if (row.ok) {
      EXPECT_EQ(value, row.value);
    }
  }
  struct NumberRow {
    const char* text;
    bool ok;
    double value;
  };
  // A leading or trailing dot and an exponent are accepted. A comma decimal separator, inf, nan, a
  // bare exponent, a lone dot and an out-of-range value such as 1e999 are refused.
  for (const NumberRow& row :
       {NumberRow{"2.5", true, 2.5}, NumberRow{"-.25", true, -0.25}, NumberRow{"2e3", true, 2000},
        NumberRow{"1.", true, 1}, NumberRow{"1,5", false, 0}, NumberRow{"inf", false, 0},
        NumberRow{"nan", false, 0}, NumberRow{"1e", false, 0}, NumberRow{".", false, 0},
        NumberRow{"1e999", false, 0}}) {
    SCOPED_TRACE(row.text);
    double value = -1;
    EXPECT_EQ(ParseNumberText(row.text, value), row.ok);
    if (row.ok) {
      EXPECT_EQ(value, row.value);
    }
  }
  bool flag = false;
  // Boolean words match in any letter case; "1" is not a boolean.
  EXPECT_TRUE(ParseBooleanText("tRuE", flag));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(ParseBooleanText("FALSE", flag));
  EXPECT_FALSE(flag);
  EXPECT_FALSE(ParseBooleanText("1", flag));
  // 0.1 must format as "0.1" and not as the longer decimal expansion of the double.
  EXPECT_EQ(FormatNumber(0.1), "0.1");
}

}  // namespace
}  // namespace tarn
