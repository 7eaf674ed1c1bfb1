#pragma once
// Conversions between instants (microseconds from the Unix epoch, UTC) and calendar
// fields in the proleptic Gregorian calendar, for any year a 64-bit count can hold.
#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace orvel::civil
