/*
 * Converts between C++ values and SQLite's five storage classes. Writing yields one fixed form per
 * type, while reading is more lenient: a decoder tries each storage class it accepts and otherwise
 * ends in a shared function that throws with the column name and the class found. Dates pass
 * through UTC microseconds both ways, but the written text keeps only milliseconds, so a finer
 * time point does not come back equal.
 */
#include "OrvelStore/StoredValue.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "OrvelPlatform/CivilTime.h"
#include "OrvelStore/StoreError.h"

namespace orvel {

namespace {

using namespace std::chrono;

std::string kindName(const DatabaseValue& v) {
  // The numbers are positions in the DatabaseValue variant, so reordering its alternatives means
  // changing these cases too.
  switch (v.index()) {
    case 0: return "NULL";
    case 1: return "INTEGER";
    case 2: return "REAL";
    case 3: return "TEXT";
    default: return "BLOB";
  }
}

// Being noreturn, it lets the decoders end with this call and no return value.
[[noreturn]] void mismatch(const DatabaseValue& v, std::string_view column, std::string_view wanted) {
  throw StoreError::decoding("Could not decode column `" + std::string(column) + "`: " + kindName(v) +
                             " is not " + std::string(wanted));
}

StoreDate fromSeconds(double seconds) {
  return StoreDate(duration_cast<system_clock::duration>(duration<double>(seconds)));
}

// A small cursor over the date text.
struct Scanner {
  std::string_view text;
  std::size_t pos = 0;

  bool atEnd() const { return pos >= text.size(); }
  bool take(char c) {
    if (!atEnd() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Exactly `count` digits.
  std::optional<int> digits(int count) {
    // The position moves only after the whole run has matched, so a failure consumes nothing: for
    // "7:" and a count of 2 it stays on the 7.
    if (pos + count > text.size()) return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
      char c = text[pos + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos += count;
    return value;
  }
};

}  // namespace

DatabaseValue storedValue(const Uuid& v) { return StoreBlob{{v.bytes.begin(), v.bytes.end()}}; }

DatabaseValue storedValue(StoreDate v) { return storedDateText(v); }

std::string storedDateText(StoreDate date) {
  // Rounds down rather than toward zero, which matters before 1970: one nanosecond before the
  // epoch becomes -1 microsecond and is written as 23:59:59.999 of the day before, not as 1970.
  auto micros = floor<microseconds>(date).time_since_epoch().count();
  auto f = civil::fromMicroseconds(micros);
  char buffer[64];
  // Fixed widths with leading zeros make text order equal time order for years 0 to 9999; the
  // snapshot queries sort by such a column.
  std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d %02d:%02d:%02d.%03d", static_cast<long long>(f.year), f.month,
                f.day, f.hour, f.minute, f.second, f.microsecond / 1000);
  return buffer;
}

std::optional<StoreDate> parseStoredDate(std::string_view text) {
  Scanner s{text};
  civil::DateTime f;
  auto year = s.digits(4);
  if (!year || !s.take('-')) return std::nullopt;
  auto month = s.digits(2);
  if (!month || !s.take('-')) return std::nullopt;
  auto day = s.digits(2);
  if (!day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  f.year = *year;
  f.month = *month;
  f.day = *day;
  std::int64_t fractionMicros = 0;
  // A separator commits the text to a time: a date followed by a lone space is refused, as the
  // hour is then missing.
  if (!s.atEnd() && (s.take(' ') || s.take('T'))) {
    auto hour = s.digits(2);
    if (!hour || !s.take(':')) return std::nullopt;
    auto minute = s.digits(2);
    if (!minute || *hour > 23 || *minute > 59) return std::nullopt;
    f.hour = *hour;
    f.minute = *minute;
    if (s.take(':')) {
      auto second = s.digits(2);
      if (!second || *second > 59) return std::nullopt;
      f.second = *second;
      if (s.take('.')) {
        // Any number of fraction digits; microseconds kept, the rest dropped.
        int count = 0;
        // The first digit counts 100000 microseconds and each next one a tenth of that, so ".25"
        // gives 200000 + 50000 = 250000. After six digits the scale is 0 and further digits add
        // nothing.
        std::int64_t scale = 100000;
        while (!s.atEnd() && s.text[s.pos] >= '0' && s.text[s.pos] <= '9') {
          fractionMicros += (s.text[s.pos] - '0') * scale;
          scale /= 10;
          ++s.pos;
          ++count;
        }
        // A point needs at least one digit after it, so "12:00:00." is refused.
        if (count == 0) return std::nullopt;
      }
    }
  }
  std::int64_t offsetMinutes = 0;
  if (!s.atEnd()) {
    if (s.take('Z')) {
    } else if (s.text[s.pos] == '+' || s.text[s.pos] == '-') {
      int sign = s.text[s.pos] == '-' ? -1 : 1;
      ++s.pos;
      auto hh = s.digits(2);
      if (!hh) return std::nullopt;
      // The colon is optional: "+0200" and "+02:00" mean the same.
      s.take(':');
      auto mm = s.digits(2);
      if (!mm) return std::nullopt;
      // The sign covers hours and minutes together: "-05:30" is -(5 * 60 + 30) = -330.
      offsetMinutes = sign * (*hh * 60 + *mm);
    }
    // A character that starts no zone was not consumed above, so it is refused here, as is
    // anything after a complete zone.
    if (!s.atEnd()) return std::nullopt;
  }
  // The offset is subtracted to reach UTC: 12:00+02:00 is 720 - 120 = 600 minutes, or 10:00.
  std::int64_t micros = civil::toMicroseconds(f) + fractionMicros - offsetMinutes * 60'000'000;
  return StoreDate(duration_cast<system_clock::duration>(microseconds(micros)));
}

Uuid StoredDecoder<Uuid>::decode(const DatabaseValue& v, std::string_view column) {
  if (auto blob = std::get_if<StoreBlob>(&v)) {
    // A blob of any other length falls through to the mismatch error.
    if (blob->bytes.size() == 16) {
      Uuid u;
      std::copy(blob->bytes.begin(), blob->bytes.end(), u.bytes.begin());
      return u;
    }
  } else if (auto text = std::get_if<std::string>(&v)) {
    if (auto u = Uuid::parse(*text)) return *u;
  }
  mismatch(v, column, "a UUID");
}

StoreDate StoredDecoder<StoreDate>::decode(const DatabaseValue& v, std::string_view column) {
  if (auto text = std::get_if<std::string>(&v)) {
    if (auto date = parseStoredDate(*text)) return *date;
  } else if (auto i = std::get_if<std::int64_t>(&v)) {
    // Numbers are read as seconds since the Unix epoch, whole here and with a fraction in the REAL
    // case below.
    return StoreDate(duration_cast<system_clock::duration>(seconds(*i)));
  } else if (auto d = std::get_if<double>(&v)) {
    // NaN and the infinities have no time point and end in the mismatch error.
    if (std::isfinite(*d)) return fromSeconds(*d);
  }
  mismatch(v, column, "a date");
}

bool StoredDecoder<bool>::decode(const DatabaseValue& v, std::string_view column) {
  // Any nonzero number reads as true, so 2 and -1 do too, although only 0 and 1 are written.
  if (auto i = std::get_if<std::int64_t>(&v)) return *i != 0;
  if (auto d = std::get_if<double>(&v)) return *d != 0;
  mismatch(v, column, "a Boolean");
}

std::int64_t StoredDecoder<std::int64_t>::decode(const DatabaseValue& v, std::string_view column) {
  if (auto i = std::get_if<std::int64_t>(&v)) return *i;
  // 3.0 reads as 3, while 3.5 and NaN fail the whole-number test. The upper bound is strict
  // because that constant is 2^63, one more than the largest 64-bit integer; the lower bound,
  // -2^63, still fits.
  if (auto d = std::get_if<double>(&v)) {
    // A REAL that holds a whole number in range is taken; anything else is not an integer.
    if (std::trunc(*d) == *d && *d >= -9.2233720368547758e18 && *d < 9.2233720368547758e18)
      return static_cast<std::int64_t>(*d);
  }
  mismatch(v, column, "an integer");
}

int StoredDecoder<int>::decode(const DatabaseValue& v, std::string_view column) {
  // Decoding wide first keeps two errors apart: a value that is no integer, and an integer too
  // large for int.
  auto wide = StoredDecoder<std::int64_t>::decode(v, column);
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
    throw StoreError::decoding("Could not decode column `" + std::string(column) + "`: " + std::to_string(wide) +
                               " is out of range");
  return static_cast<int>(wide);
}

double StoredDecoder<double>::decode(const DatabaseValue& v, std::string_view column) {
  if (auto d = std::get_if<double>(&v)) return *d;
  // Integers beyond 2^53 may be rounded, as a double cannot hold all of them.
  if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  mismatch(v, column, "a number");
}

std::string StoredDecoder<std::string>::decode(const DatabaseValue& v, std::string_view column) {
  if (auto text = std::get_if<std::string>(&v)) return *text;
  // The bytes are taken as they are, with no check that they form valid UTF-8.
  if (auto blob = std::get_if<StoreBlob>(&v)) return std::string(blob->bytes.begin(), blob->bytes.end());
  mismatch(v, column, "a text");
}

StoreBlob StoredDecoder<StoreBlob>::decode(const DatabaseValue& v, std::string_view column) {
  if (auto blob = std::get_if<StoreBlob>(&v)) return *blob;
  if (auto text = std::get_if<std::string>(&v)) return StoreBlob{{text->begin(), text->end()}};
  mismatch(v, column, "binary data");
}

}  // namespace orvel
