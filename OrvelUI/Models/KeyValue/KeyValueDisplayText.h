#pragma once
// How the key-value browser writes raw store texts and numbers for the user to read:
// keys, values, fields and members quoted so that spaces, quotes, control bytes and
// bytes that are not UTF-8 stay visible; scores and times to live as numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// `text` in double quotes. Inside them `"` and `\` are escaped with a backslash, line
// feed, carriage return and tab as \n \r \t, every other control byte and every byte
// that is not part of valid UTF-8 as \xHH, and invisible or unassigned characters
// (format characters, separators other than the plain space, private use) as \u{HHHH}.
// Every other character is written as it is, so that reading the quoted text back
// gives exactly the original bytes.
std::string quotedForDisplay(std::string_view text);

// The shortest decimal text that reads back as `score`; a whole number keeps a point and
// a zero ("1.0"), large and small magnitudes use exponent notation, and the values that
// are not finite read "inf", "-inf" and "nan".
std::string scoreText(double score);

// `seconds` truncated toward zero, when that fits a signed 64-bit integer.
std::optional<std::int64_t> truncatedSeconds(double seconds);

}  // namespace orvel
