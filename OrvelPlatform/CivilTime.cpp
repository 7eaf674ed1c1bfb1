/*
 * Converts between microsecond instants, calendar fields and date texts by integer arithmetic
 * alone, with no time zone database or locale. Two day-count functions carry the calendar;
 * fromMicroseconds and toMicroseconds add the time of day, and the writers format what
 * fromMicroseconds returns. Parsing goes the other way: a text is read from left to right through
 * a shared position, shifted by its offset in whole minutes and printed again. Divisions that may
 * meet negative numbers use floorDiv, so instants before 1970 fall on the right day.
 */
#include "OrvelPlatform/CivilTime.h"

#include <algorithm>
#include <cstdio>

namespace orvel::civil {

namespace {
// Rounds toward minus infinity where C++ division rounds toward zero: floorDiv(-1, 1440) is -1,
// not 0, so the remainder taken from it is never negative for a positive `b`.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
}  // namespace

// Howard Hinnant's days_from_civil / civil_from_days.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day at the end: January and February belong
  // to the year before.
  y -= m <= 2;
  const std::int64_t era = floorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years, and 719468 moves day 0 to 1970-01-01. For that date
  // y is 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365; the last one keeps the final
  // day of the 400 years in year 399 instead of 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March as 0, so 10 and 11 are January and February, and the next line
  // moves those two into the following year.
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2);
}

DateTime fromMicroseconds(std::int64_t us) {
  constexpr std::int64_t perDay = 86400LL * 1000000LL;
  std::int64_t days = floorDiv(us, perDay);
  // Because `days` is rounded down, `rest` lies in 0 up to one day. For us = -1, days is -1 and
  // rest 86399999999, giving 1969-12-31 23:59:59.999999.
  std::int64_t rest = us - days * perDay;
  DateTime t;
  civilFromDays(days, t.year, t.month, t.day);
  t.microsecond = static_cast<int>(rest % 1000000);
  std::int64_t secs = rest / 1000000;
  t.second = static_cast<int>(secs % 60);
  t.minute = static_cast<int>((secs / 60) % 60);
  t.hour = static_cast<int>(secs / 3600);
  return t;
}

std::int64_t toMicroseconds(const DateTime& t) {
  std::int64_t days = daysFromCivil(t.year, t.month, t.day);
  return ((days * 86400 + t.hour * 3600LL + t.minute * 60LL + t.second) * 1000000LL) + t.microsecond;
}

std::string iso8601Milliseconds(std::int64_t us) {
  char buffer[64];
  return std::string(buffer, writeISO8601Milliseconds(us, buffer));
}

namespace {
// Writes `value` (0 <= value < 10^width) as exactly `width` digits.
char* digits(char* out, unsigned value, int width) {
  // Filled from the last digit backwards, so short values get leading zeros: 7 at width 3 becomes
  // "007".
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}
}  // namespace

namespace {
// `fractionDigits` 3 writes milliseconds, 6 microseconds.
std::size_t writeISO8601(std::int64_t us, char* out, int fractionDigits) {
  const DateTime t = fromMicroseconds(us);
  // The microsecond field is never negative, so this cut moves toward the past before 1970 too: -1
  // µs shows as .999 of the second before.
  const int fraction = fractionDigits == 3 ? t.microsecond / 1000 : t.microsecond;
  // Exports format millions of these: four-digit years are written by hand, others
  // (negative or beyond 9999) as printf writes them.
  if (t.year < 0 || t.year > 9999) {
    const int n = std::snprintf(out, 64, "%04lld-%02d-%02dT%02d:%02d:%02d.%0*dZ", static_cast<long long>(t.year),
                                t.month, t.day, t.hour, t.minute, t.second, fractionDigits, fraction);
    return static_cast<std::size_t>(n);
  }
  char* p = digits(out, static_cast<unsigned>(t.year), 4);
  *p++ = '-';
  p = digits(p, static_cast<unsigned>(t.month), 2);
  *p++ = '-';
  p = digits(p, static_cast<unsigned>(t.day), 2);
  *p++ = 'T';
  p = digits(p, static_cast<unsigned>(t.hour), 2);
  *p++ = ':';
  p = digits(p, static_cast<unsigned>(t.minute), 2);
  *p++ = ':';
  p = digits(p, static_cast<unsigned>(t.second), 2);
  *p++ = '.';
  p = digits(p, static_cast<unsigned>(fraction), fractionDigits);
  *p++ = 'Z';
  return static_cast<std::size_t>(p - out);
}
}  // namespace

std::size_t writeISO8601Milliseconds(std::int64_t us, char* out) { return writeISO8601(us, out, 3); }

std::size_t writeISO8601Microseconds(std::int64_t us, char* out) { return writeISO8601(us, out, 6); }

std::size_t writeSQLDateTime(std::int64_t us, char* out, int fractionDigits) {
  // Six digits are always written first and then cut, so the fraction is truncated, never rounded.
  std::size_t length = writeISO8601(us, out, 6);
  for (std::size_t i = 0; i < length; ++i)
    if (out[i] == 'T') out[i] = ' ';
  --length;  // the "Z"
  // With a four-digit year `length` is 26 here: 2 digits leave 22 characters, and 0 digits leave
  // 19 because the point goes as well.
  if (fractionDigits >= 0) return length - 6 + static_cast<std::size_t>(std::min(fractionDigits, 6)) -
                                  (fractionDigits == 0 ? 1 : 0);
  while (out[length - 1] == '0') --length;
  // The loop above stops at the point at the latest, so the zeros of the seconds stay: "10.000000"
  // becomes "10." and then "10".
  if (out[length - 1] == '.') --length;
  return length;
}

namespace {
// Reads exactly `width` digits at `at`, moving past them.
std::optional<int> fixedDigits(std::string_view text, std::size_t& at, std::size_t width) {
  // `at` moves only when all digits were read; on failure it stays where it was.
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  at += width;
  return value;
}

// A mismatch leaves `at` alone, so a caller can try one character after another, as with 'T' or a
// space.
bool skip(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}
}  // namespace

std::optional<std::string> zonedDateTimeAsUTC(std::string_view text) {
  std::size_t at = 0;
  const auto year = fixedDigits(text, at, 4);
  if (!year || !skip(text, at, '-')) return std::nullopt;
  const auto month = fixedDigits(text, at, 2);
  if (!month || !skip(text, at, '-')) return std::nullopt;
  const auto day = fixedDigits(text, at, 2);
  if (!day || !(skip(text, at, 'T') || skip(text, at, ' '))) return std::nullopt;
  const auto hour = fixedDigits(text, at, 2);
  if (!hour || !skip(text, at, ':')) return std::nullopt;
  const auto minute = fixedDigits(text, at, 2);
  if (!minute) return std::nullopt;
  // Seconds may be left out of the text; the result then says 00.
  int second = 0;
  if (skip(text, at, ':')) {
    const auto s = fixedDigits(text, at, 2);
    if (!s) return std::nullopt;
    second = *s;
  }
  std::string_view fraction;
  if (at < text.size() && text[at] == '.') {
    // `from` is the point itself, so `fraction` carries it and can be appended as it stands. A
    // point with no digit after it is refused.
    const std::size_t from = at++;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == from + 1) return std::nullopt;
    fraction = text.substr(from, at - from);
  }
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || second > 60)
    return std::nullopt;
  int offsetMinutes = 0;
  if (skip(text, at, 'Z')) {
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at++] == '-' ? -1 : 1;
    const auto hours = fixedDigits(text, at, 2);
    if (!hours) return std::nullopt;
    int minutes = 0;
    if (at < text.size()) {
      // The colon is optional, so "+0300" and "+03:00" read alike, while "+03:" fails for want of
      // minutes.
      skip(text, at, ':');
      const auto m = fixedDigits(text, at, 2);
      if (!m) return std::nullopt;
      minutes = *m;
    }
    if (*hours > 23 || minutes > 59) return std::nullopt;
    offsetMinutes = sign * (*hours * 60 + minutes);
  } else {
    return std::nullopt;  // no zone: a wall-clock reading, left as it is
  }
  if (at != text.size()) return std::nullopt;

  // The leap second keeps its 60 after the shift; only whole minutes move.
  const std::int64_t minutes = daysFromCivil(*year, *month, *day) * 1440 + *hour * 60 + *minute - offsetMinutes;
  const std::int64_t days = floorDiv(minutes, 1440);
  const auto ofDay = static_cast<int>(minutes - days * 1440);
  DateTime t;
  civilFromDays(days, t.year, t.month, t.day);
  // The shift can leave the four-digit years: 9999-12-31 23:30 at -01:00 falls in year 10000 and
  // gives none.
  if (t.year < 0 || t.year > 9999) return std::nullopt;
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(t.year), t.month,
                              t.day, ofDay / 60, ofDay % 60, second);
  std::string out(buffer, static_cast<std::size_t>(n));
  out += fraction;
  return out;
}

}  // namespace orvel::civil
