/*
 * Turns timed statement runs into table rows and back, and computes the text hash by which runs of
 * the same statement are found again. The hash is a pipeline: decode UTF-8 to code points, trim
 * both ends, cut into words at grapheme boundaries, join with single spaces, lower-case, then run
 * FNV-1a over the resulting bytes. The result is kept in stored rows, so a change to any step
 * stops new hashes from matching those already saved for the same text.
 */
#include "OrvelStore/QueryReplayRecords.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace orvel {

// The names here must stay equal to those read in fromRow, since the mapping goes by name and not
// by position.
StoreColumns QueryReplaySnapshotRecord::columns() const {
  return {
      {"id", storedValue(id)},
      {"profileID", storedValue(profileID)},
      {"queryHash", storedValue(queryHash)},
      {"sql", storedValue(sql)},
      {"ts", storedValue(ts)},
      {"durationMS", storedValue(durationMS)},
      {"planJSON", storedValue(planJSON)},
  };
}

QueryReplaySnapshotRecord QueryReplaySnapshotRecord::fromRow(const StoreRow& row) {
  QueryReplaySnapshotRecord r;
  r.id = row.get<Uuid>("id");
  r.profileID = row.get<Uuid>("profileID");
  r.queryHash = row.get<std::string>("queryHash");
  r.sql = row.get<std::string>("sql");
  r.ts = row.get<StoreDate>("ts");
  r.durationMS = row.get<double>("durationMS");
  r.planJSON = row.get<std::optional<std::string>>("planJSON");
  return r;
}

namespace {

std::vector<UChar32> codePoints(std::string_view text) {
  std::vector<UChar32> out;
  auto bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    // U8_NEXT moves i past the sequence it read, which is why the loop has no increment; a
    // negative c marks ill-formed bytes.
    U8_NEXT(bytes, i, length, c);
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

// White space and line breaks as trimmed from both ends: category Z, U+0009-U+000D, U+0085.
bool isTrimmed(UChar32 c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  auto type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool startsLineBreak(UChar32 c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The words of `text`, split at the user-perceived characters that are a lone space or
// tab, or that begin with a line break (so "\r\n" is one separator, and a space carrying
// a combining mark belongs to a word).
std::vector<icu::UnicodeString> words(const icu::UnicodeString& text) {
  std::vector<icu::UnicodeString> out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without an iterator the whole text counts as one word, so its inner spacing is kept.
  if (U_FAILURE(status)) return {text};
  characters->setText(text);
  icu::UnicodeString word;
  for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
       start = end, end = characters->next()) {
    icu::UnicodeString character(text, start, end - start);
    UChar32 first = character.char32At(0);
    // Narrower than isTrimmed: a no-break space is trimmed at the ends of the text but does not
    // split words inside it.
    bool separator = startsLineBreak(first) || ((first == 0x20 || first == 0x09) && character.countChar32() == 1);
    if (!separator) {
      word.append(character);
    } else if (!word.isEmpty()) {
      // Pushed only when non-empty, so a run of separators makes no empty words: "a \t b" gives
      // "a" and "b".
      out.push_back(word);
      word.remove();
    }
  }
  if (!word.isEmpty()) out.push_back(word);
  return out;
}

// Each scalar by its own full lower-case mapping, without context or locale.
std::string lowercasedUTF8(const icu::UnicodeString& text) {
  icu::UnicodeString lowered;
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    UChar32 c = text.char32At(i);
    UChar source[2];
    int32_t sourceLength = 0;
    U16_APPEND_UNSAFE(source, sourceLength, c);
    UChar mapped[8];
    UErrorCode status = U_ZERO_ERROR;
    // Mapping scalars singly means a capital sigma becomes the ordinary small sigma even at the
    // end of a word.
    int32_t mappedLength = u_strToLower(mapped, 8, source, sourceLength, "", &status);
    if (U_FAILURE(status))
      lowered.append(c);
    else
      lowered.append(mapped, mappedLength);
  }
  std::string out;
  lowered.toUTF8String(out);
  return out;
}

}  // namespace

// For example "  SELECT  1\n" is hashed as "select 1". Quoted text gets no special treatment, so
// statements that differ only in the case of a literal share a hash. Empty or all-blank input
// skips the byte loop and yields the starting value, "cbf29ce484222325".
std::string QueryReplayRecord::hash(std::string_view sql) {
  auto scalars = codePoints(sql);
  std::size_t begin = 0, end = scalars.size();
  while (begin < end && isTrimmed(scalars[begin])) ++begin;
  while (end > begin && isTrimmed(scalars[end - 1])) --end;
  icu::UnicodeString trimmed;
  for (std::size_t i = begin; i < end; ++i) trimmed.append(scalars[i]);

  icu::UnicodeString joined;
  for (const auto& word : words(trimmed)) {
    if (!joined.isEmpty()) joined.append(static_cast<UChar>(0x20));
    joined.append(word);
  }

  std::uint64_t h = 0xcbf29ce484222325ull;
  // The unsigned byte keeps values from 0x80 up from being sign-extended into the high bits of h.
  for (unsigned char byte : lowercasedUTF8(joined)) {
    h ^= byte;
    h *= 0x100000001b3ull;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(h));
  return digits;
}

}  // namespace orvel
