#pragma once
// Conversions between instants (microseconds from the Unix epoch, UTC) and calendar
// fields in the proleptic Gregorian calendar, for any year a 64-bit count can hold.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::civil {

struct DateTime {
  std::int64_t year = 1970;
  int month = 1;   // 1...12
  int day = 1;     // 1...31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;  // 0...999999
};

std::int64_t daysFromCivil(std::int64_t year, int month, int day);
void civilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day);

DateTime fromMicroseconds(std::int64_t microsecondsSinceEpoch);
std::int64_t toMicroseconds(const DateTime& fields);

// "2024-03-05T14:07:09.123Z": UTC, milliseconds (truncated toward the past).
std::string iso8601Milliseconds(std::int64_t microsecondsSinceEpoch);
// The same text into `out` (room for 64 bytes); returns its length.
std::size_t writeISO8601Milliseconds(std::int64_t microsecondsSinceEpoch, char* out);
// "2024-03-05T14:07:09.123456Z": the same with all six digits of the microseconds, the
// text an export writes so that nothing of the instant is lost (room for 64 bytes).
std::size_t writeISO8601Microseconds(std::int64_t microsecondsSinceEpoch, char* out);
// "2024-03-05 14:07:09.12": the date and time as SQL engines print a timestamp, no zone
// (room for 64 bytes). The fraction has `fractionDigits` digits (0 to 6: none, or cut to
// that many); below 0, as PostgreSQL prints it: without its trailing zeros, none when zero.
std::size_t writeSQLDateTime(std::int64_t microsecondsSinceEpoch, char* out, int fractionDigits = -1);

// A date and time in ISO 8601 that names its zone ("2024-03-05T14:07:09.5Z",
// "2024-03-05 17:07:09+03:00", "...-0130", "...+03"), written as the same instant in UTC
// without a zone: "2024-03-05 14:07:09.5", the fraction kept digit for digit. None for any
// other text, a date and time without a zone included.
std::optional<std::string> zonedDateTimeAsUTC(std::string_view text);

}  // namespace orvel::civil
