// Text forms of typed field values: dates, times, timestamps, integers,
// numbers and booleans as they appear in default, minimum and maximum value
// texts and in filter constants, plus the engine's day-number calendar.
//
// Calendar: a date is a day number of the proleptic Gregorian calendar with
// 1 January 0001 = day 1; a time is milliseconds since midnight; a timestamp
// is a double, day number x 86400000 + milliseconds.
//
// Accepted text forms (leading and trailing blanks are ignored):
//   date       year-month-day, e.g. "2024-03-07" (year 1..9999, 1 to 4 digits;
//              month and day 1 or 2 digits)
//   time       hour:minute, hour:minute:second or hour:minute:second.fraction,
//              optionally followed (with or without a blank) by "AM" or "PM";
//              the fraction has 1 to 3 digits and is a decimal fraction of a
//              second (".5" = 500 ms, ".050" = 50 ms). Without AM/PM the hour is
//              0..23, with it 0..12 (12 AM is midnight, 12 PM noon).
//   timestamp  a date and a time separated by one or more blanks
//   integer    optional sign and decimal digits
//   number     optional sign, digits with an optional "." and fraction, and an
//              optional exponent ("1.5", "-.25", "2e3")
//   boolean    "TRUE" or "FALSE" in any letter case
//
// All functions are pure and thread-safe except the clock reader, which only
// reads the system clock.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace tarn {

// A text that does not convert to the type asked for. Raised where the engine
// converts a stored text (a field's default value) and the text is wrong;
// Message() is the complete text, e.g. "'maybe' is not a valid boolean".
class EConvertError : public std::exception {
 public:
  explicit EConvertError(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

inline constexpr std::int64_t kMsPerDay = 86400000;

// Day numbers.
std::int32_t EncodeDayNumber(int year, int month, int day) noexcept;
bool IsValidDate(int year, int month, int day) noexcept;
struct TCivilDate {
  int year = 0;
  int month = 0;
  int day = 0;
};
// Any int32 decodes (years below 1 come out as 0, -1, ...).
TCivilDate DecodeDayNumber(std::int32_t day_number) noexcept;

inline double MakeTimestamp(std::int32_t day_number, std::int32_t ms) noexcept {
  return static_cast<double>(day_number) * static_cast<double>(kMsPerDay) + ms;
}

// Parsers: true and the value when the whole text has the form, else false.
bool ParseDateText(std::string_view text, std::int32_t& day_number);
bool ParseTimeText(std::string_view text, std::int32_t& ms);
bool ParseTimestampText(std::string_view text, double& timestamp);
// An integer within [min, max].
bool ParseIntegerText(std::string_view text, std::int64_t min, std::int64_t max,
                      std::int64_t& value);
// A finite number.
bool ParseNumberText(std::string_view text, double& value);
bool ParseBooleanText(std::string_view text, bool& value);

// Whether text equals keyword without regard to ASCII letter case (blanks
// around the text ignored).
bool IsKeywordText(std::string_view text, std::string_view keyword) noexcept;

// Canonical text forms: "YYYY-MM-DD", "HH:MM:SS.mmm", "YYYY-MM-DD HH:MM:SS.mmm".
// Times outside one day and timestamps that are not finite print as they
// decode; they never fail.
std::string FormatDate(std::int32_t day_number);
std::string FormatTime(std::int32_t ms);
std::string FormatTimestamp(double timestamp);
// Shortest text that reads back as the same double.
std::string FormatNumber(double value);

// The local date and time of day now, from the system clock.
struct TLocalDateTime {
  std::int32_t day_number = 0;
  std::int32_t ms = 0;
};
TLocalDateTime CurrentLocalDateTime();

}  // namespace tarn
