/*
 * Converts typed field values between text and the engine's day-number calendar. The public
 * parsers trim blanks and pass the rest to private part parsers. These read bounded digit runs
 * with ReadNumber and check ranges before writing any output, so a false return leaves the output
 * variable untouched. Dates pass through EncodeDayNumber and DecodeDayNumber, which are inverse
 * era-based conversions. Before formatting, a timestamp is split into a day and milliseconds by
 * floor division. Integers and numbers are checked by hand and then read with std::from_chars.
 */
#include "engine/lib/value_text.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace tarn {
namespace {

// DaysFromCivil gives -719162 for 0001-01-01, and EncodeDayNumber adds this constant plus 1, so
// that date becomes day 1 and 1970-01-01 becomes day 719163.
constexpr std::int64_t kDaysFrom0001To1970 = 719162;  // day 1 is 0001-01-01

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view text) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char AsciiUpper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Reads 1..max_digits digits at text[pos]; false when there are none or more.
bool ReadNumber(std::string_view text, std::size_t& pos, int max_digits, int& value) noexcept {
  int count = 0;
  value = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    if (++count > max_digits) return false;
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return count > 0;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
  // Years are counted from March so that the leap day falls at a year's end: January and February
  // count as part of the year before.
  y -= m <= 2;
  // This is floor division for negative years, so each era of 400 years (146097 days) starts at a
  // multiple of 400.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The year takes 1 to 4 digits. Year 0 reads, but IsValidDate refuses it. Any character after the
// day fails the pos != size check, as in "2024-03-07x".
bool ParseDatePart(std::string_view text, std::int32_t& day_number) {
  std::size_t pos = 0;
  int year = 0;
  int month = 0;
  int day = 0;
  if (!ReadNumber(text, pos, 4, year) || pos >= text.size() || text[pos++] != '-') return false;
  if (!ReadNumber(text, pos, 2, month) || pos >= text.size() || text[pos++] != '-') return false;
  if (!ReadNumber(text, pos, 2, day) || pos != text.size()) return false;
  if (!IsValidDate(year, month, day)) return false;
  day_number = EncodeDayNumber(year, month, day);
  return true;
}

bool ParseTimePart(std::string_view text, std::int32_t& ms) {
  // Split off a trailing AM/PM marker first.
  int half_day = -1;  // -1 none, 0 AM, 1 PM
  // The marker may follow the time directly or after blanks: "9:05PM" and "9:05 PM" both leave
  // "9:05" after the trim.
  if (text.size() >= 2) {
    const char a = AsciiUpper(text[text.size() - 2]);
    const char b = AsciiUpper(text[text.size() - 1]);
    if ((a == 'A' || a == 'P') && b == 'M') {
      half_day = a == 'P' ? 1 : 0;
      text = Trim(text.substr(0, text.size() - 2));
    }
  }
  std::size_t pos = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int fraction_ms = 0;
  if (!ReadNumber(text, pos, 2, hour) || pos >= text.size() || text[pos++] != ':') return false;
  if (!ReadNumber(text, pos, 2, minute)) return false;
  if (pos < text.size()) {
    if (text[pos++] != ':' || !ReadNumber(text, pos, 2, second)) return false;
    if (pos < text.size()) {
      if (text[pos++] != '.') return false;
      const std::size_t start = pos;
      int digits = 0;
      if (!ReadNumber(text, pos, 3, digits)) return false;
      const std::size_t count = pos - start;
      // The scale depends on how many digits were read, not on their value: ".5" gives 500, ".05"
      // gives 50 and ".050" gives 50.
      fraction_ms = digits * (count == 1 ? 100 : count == 2 ? 10 : 1);
      if (pos != text.size()) return false;
    }
  }
  if (minute > 59 || second > 59) return false;
  if (half_day < 0) {
    if (hour > 23) return false;
  } else {
    // With a marker, 12 becomes 0 before the half-day is added. "12:30 PM" gives hour 12 and
    // 45000000 ms, and "12:05 AM" gives hour 0 and 300000 ms. Hour 0 with a marker also passes.
    if (hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += 12 * half_day;
  }
  ms = ((hour * 60 + minute) * 60 + second) * 1000 + fraction_ms;
  return true;
}

void SplitTimestamp(double timestamp, std::int32_t& day_number, std::int32_t& ms) {
  // Using floor rather than truncation keeps the millisecond part non-negative: -1 ms gives day -1
  // and 86399999 ms.
  const double day = std::floor(timestamp / static_cast<double>(kMsPerDay));
  const double clamped = std::fmax(std::fmin(day, std::numeric_limits<std::int32_t>::max()),
                                   std::numeric_limits<std::int32_t>::min());
  day_number = static_cast<std::int32_t>(clamped);
  const double rest = timestamp - clamped * static_cast<double>(kMsPerDay);
  // The clamps to the int32 range and to one day keep both casts in range for far-off timestamps
  // and for rounding in the double arithmetic.
  ms = static_cast<std::int32_t>(std::fmax(0.0, std::fmin(rest, kMsPerDay - 1)));
}

}  // namespace

std::int32_t EncodeDayNumber(int year, int month, int day) noexcept {
  return static_cast<std::int32_t>(
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
      kDaysFrom0001To1970 + 1);
}

bool IsValidDate(int year, int month, int day) noexcept {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = (month == 2 && leap) ? 29 : kDays[month - 1];
  return day <= last;
}

TCivilDate DecodeDayNumber(std::int32_t day_number) noexcept {
  // This undoes EncodeDayNumber's offsets, then splits the count into 400-year eras and
  // March-based days. For day 1: z 306, era 0, doe 306, yoe 0, doy 306, mp 10, d 1, m 1, y 1,
  // giving 0001-01-01.
  const std::int64_t z = static_cast<std::int64_t>(day_number) - 1 - kDaysFrom0001To1970 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

bool ParseDateText(std::string_view text, std::int32_t& day_number) {
  return ParseDatePart(Trim(text), day_number);
}

bool ParseTimeText(std::string_view text, std::int32_t& ms) {
  return ParseTimePart(Trim(text), ms);
}

bool ParseTimestampText(std::string_view text, double& timestamp) {
  text = Trim(text);
  // The text splits at its first blank. Trimming the rest drops any extra blanks, and the time
  // part may hold its own blank before AM or PM.
  const std::size_t blank = text.find_first_of(" \t");
  if (blank == std::string_view::npos) return false;
  std::int32_t day_number = 0;
  std::int32_t ms = 0;
  if (!ParseDatePart(text.substr(0, blank), day_number)) return false;
  if (!ParseTimePart(Trim(text.substr(blank)), ms)) return false;
  timestamp = MakeTimestamp(day_number, ms);
  return true;
}

bool ParseIntegerText(std::string_view text, std::int64_t min, std::int64_t max,
                      std::int64_t& value) {
  text = Trim(text);
  // std::from_chars refuses a leading '+', so it is dropped only when a digit follows it; "+-5"
  // keeps the '+' and fails.
  if (text.size() > 1 && text.front() == '+' && IsDigit(text[1])) text.remove_prefix(1);
  std::int64_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (parsed < min || parsed > max) return false;
  value = parsed;
  return true;
}

bool ParseNumberText(std::string_view text, double& value) {
  text = Trim(text);
  // Validate the form first: from_chars would also take "inf" and "nan".
  std::size_t pos = 0;
  // The digit count covers both sides of the point, so "." alone fails while ".5" and "5." pass.
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  const std::size_t mantissa_start = pos;
  std::size_t digits = 0;
  while (pos < text.size() && IsDigit(text[pos])) ++pos, ++digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos, ++digits;
  }
  if (digits == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const std::size_t exponent_start = pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    if (pos == exponent_start) return false;
  }
  if (pos != text.size()) return false;
  // The sign is removed before from_chars, which reads no '+', and is put back on the result.
  const bool negative = mantissa_start > 0 && text[0] == '-';
  const std::string_view body = text.substr(mantissa_start);
  double parsed = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), parsed);
  // The result must also be finite, so a value outside double range is refused.
  if (error != std::errc() || end != body.data() + body.size() || !std::isfinite(parsed)) {
    return false;
  }
  value = negative ? -parsed : parsed;
  return true;
}

bool ParseBooleanText(std::string_view text, bool& value) {
  if (IsKeywordText(text, "TRUE")) {
    value = true;
    return true;
  }
  if (IsKeywordText(text, "FALSE")) {
    value = false;
    return true;
  }
  return false;
}

bool IsKeywordText(std::string_view text, std::string_view keyword) noexcept {
  // Only text is trimmed. keyword is compared as given, character by character after ASCII
  // upper-casing.
  text = Trim(text);
  if (text.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (AsciiUpper(text[i]) != AsciiUpper(keyword[i])) return false;
  }
  return true;
}

std::string FormatDate(std::int32_t day_number) {
  const TCivilDate date = DecodeDayNumber(day_number);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buffer;
}

std::string FormatTime(std::int32_t ms) {
  const bool negative = ms < 0;
  // The negation is done in 64 bits, so the most negative int32 has a positive counterpart. Hours
  // do not wrap: 90000000 ms prints "25:00:00.000".
  const std::int64_t total = negative ? -static_cast<std::int64_t>(ms) : ms;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:%02lld.%03lld", negative ? "-" : "",
                static_cast<long long>(total / 3600000), static_cast<long long>(total / 60000 % 60),
                static_cast<long long>(total / 1000 % 60), static_cast<long long>(total % 1000));
  return buffer;
}

std::string FormatTimestamp(double timestamp) {
  // Infinities and NaN go to FormatNumber, where std::to_chars writes them as "inf", "-inf" or
  // "nan".
  if (!std::isfinite(timestamp)) return FormatNumber(timestamp);
  std::int32_t day_number = 0;
  std::int32_t ms = 0;
  SplitTimestamp(timestamp, day_number, ms);
  return FormatDate(day_number) + " " + FormatTime(ms);
}

std::string FormatNumber(double value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

TLocalDateTime CurrentLocalDateTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // localtime_r is the POSIX form that fills the caller's tm rather than shared static storage.
  localtime_r(&seconds, &local);
  // The milliseconds come from the same clock reading as the seconds, so both describe one
  // instant. A negative remainder, from a clock before 1970, counts as 0.
  const auto ms_part =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  TLocalDateTime result;
  result.day_number = EncodeDayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  result.ms = ((local.tm_hour * 60 + local.tm_min) * 60 + second) * 1000 +
              static_cast<std::int32_t>(ms_part.count() < 0 ? 0 : ms_part.count());
  return result;
}

}  // namespace tarn
