#include "OrvelCore/CSVParser.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

// The UTF-8 bytes of `c`; empty for a surrogate or a value beyond U+10FFFF, which no
// decoded character can equal.
std::string utf8Bytes(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c >= 0xD800 && c <= 0xDFFF) {
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

// How many bytes at the end of `bytes` begin a UTF-8 sequence that is not complete yet.
std::size_t incompleteTail(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

// ---- Reader ---------------------------------------------------------------------------

CSVParser::Reader::Reader(char32_t delimiter, std::function<void(Record&&)> onRecord)
    : onRecord_(std::move(onRecord)), delimiter_(utf8Bytes(delimiter)) {
  // A delimiter's first byte is never a continuation byte, so a match of its bytes is
  // always a whole character: the text can be read byte by byte.
  for (unsigned char b : {'"', '\r', '\n'}) special_[b] = true;
  if (!delimiter_.empty()) special_[static_cast<unsigned char>(delimiter_[0])] = true;
}

void CSVParser::Reader::endField() {
  fields_.push_back(std::move(field_));
  field_.clear();
  fieldStarted_ = false;
}

void CSVParser::Reader::endRecord() {
  endField();
  // A blank line holds no record; a lone quoted empty field ("") is one.
  const std::size_t count = fields_.size();
  if (recordQuoted_ || !(count == 1 && fields_.front().empty()))
    onRecord_(Record{recordLine_, std::move(fields_)});
  fields_.clear();
  // The next record most likely has as many fields: one allocation for them, not one
  // per doubling.
  fields_.reserve(count);
  recordQuoted_ = false;
  recordOpen_ = false;
}

std::size_t CSVParser::Reader::scan(std::string_view text, bool final) {
  const std::size_t size = text.size();
  std::size_t at = 0;
  // True when the byte after `at` is unknown yet: wait for the next piece.
  auto mustWait = [&](std::size_t needed) { return !final && at + needed > size; };
  while (at < size) {
    const char c = text[at];
    if (!recordOpen_) {
      recordLine_ = line_;
      recordOpen_ = true;
    }
    if (inQuotes_) {
      if (c == '"') {
        if (mustWait(2)) return at;
        if (at + 1 < size && text[at + 1] == '"') {
          field_.push_back('"');
          at += 2;
        } else {
          inQuotes_ = false;  // what follows is read as outside quotes; the field has started
          ++at;
        }
      } else if (c == '\r') {
        if (mustWait(2)) return at;
        if (!(at + 1 < size && text[at + 1] == '\n')) ++line_;  // CR alone ends a line
        field_.push_back('\r');
        ++at;
      } else if (c == '\n') {
        ++line_;
        field_.push_back('\n');
        ++at;
      } else {
        std::size_t end = at + 1;
        while (end < size && text[end] != '"' && text[end] != '\r' && text[end] != '\n') ++end;
        field_.append(text.data() + at, end - at);
        at = end;
      }
      continue;
    }
    if (c == '"' && !fieldStarted_) {
      inQuotes_ = true;
      fieldStarted_ = true;
      recordQuoted_ = true;
      quoteLine_ = line_;
      ++at;
      continue;
    }
    if (!delimiter_.empty() && c == delimiter_[0]) {
      const std::string_view rest = text.substr(at, delimiter_.size());
      if (rest.size() < delimiter_.size() && !final && std::string_view(delimiter_).starts_with(rest)) return at;
      if (rest == delimiter_) {
        endField();
        at += delimiter_.size();
        continue;
      }
    }
    if (c == '\r') {
      if (mustWait(2)) return at;
      ++at;
      // The CR of a CR LF pair: the LF ends the record.
      if (at < size && text[at] == '\n') continue;
      endRecord();
      ++line_;
      continue;
    }
    if (c == '\n') {
      endRecord();
      ++line_;
      ++at;
      continue;
    }
    // Ordinary text up to the next byte that may mean something.
    std::size_t end = at + 1;
    while (end < size && !special_[static_cast<unsigned char>(text[end])]) ++end;
    field_.append(text.data() + at, end - at);
    fieldStarted_ = true;
    at = end;
  }
  return at;
}

void CSVParser::Reader::feed(std::string_view text) {
  if (carry_.empty()) {
    const std::size_t read = scan(text, false);
    carry_.assign(text.substr(read));
    return;
  }
  // The few bytes held back need what follows them.
  carry_.append(text);
  const std::size_t read = scan(carry_, false);
  carry_.erase(0, read);
}

void CSVParser::Reader::finish() {
  scan(carry_, true);
  carry_.clear();
  if (inQuotes_)
    throw std::invalid_argument("The quoted field that starts on line " + std::to_string(quoteLine_) +
                                " is not closed");
  if (recordOpen_) endRecord();
}

void CSVParser::parse(std::string_view text, char32_t delimiter, const std::function<void(Record&&)>& onRecord) {
  Reader reader(delimiter, onRecord);
  reader.feed(text);
  reader.finish();
}

std::vector<CSVParser::Record> CSVParser::parse(std::string_view text, char32_t delimiter) {
  std::vector<Record> records;
  parse(text, delimiter, [&](Record&& record) { records.push_back(std::move(record)); });
  return records;
}

// ---- Decoder --------------------------------------------------------------------------

void CSVParser::Decoder::decode(std::string_view bytes, bool final, std::string& out) {
  if (form_ == Form::utf8) {
    const std::size_t keep = final ? 0 : incompleteTail(bytes);
    const std::string_view whole = bytes.substr(0, bytes.size() - keep);
    if (!unicode::isValidUTF8(whole)) throw std::invalid_argument("The file is not UTF-8 or UTF-16 text");
    out.append(whole);
    carry_.assign(bytes.substr(whole.size()));
    return;
  }
  const bool bigEndian = form_ == Form::utf16BigEndian;
  std::size_t i = 0;
  std::u16string units;
  units.reserve(bytes.size() / 2);
  auto unitAt = [&](std::size_t at) {
    const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  for (; i + 2 <= bytes.size(); i += 2) {
    const char16_t u = unitAt(i);
    const bool lead = u >= 0xD800 && u <= 0xDBFF, trail = u >= 0xDC00 && u <= 0xDFFF;
    if (trail) throw std::invalid_argument("The file's UTF-16 text holds an unpaired surrogate");
    if (lead) {
      if (i + 4 > bytes.size()) {
        if (final) {
          if (i + 2 < bytes.size()) break;  // an odd byte follows: reported below
          throw std::invalid_argument("The file's UTF-16 text holds an unpaired surrogate");
        }
        break;  // its pair comes with the next piece
      }
      const char16_t next = unitAt(i + 2);
      if (next < 0xDC00 || next > 0xDFFF)
        throw std::invalid_argument("The file's UTF-16 text holds an unpaired surrogate");
      units.push_back(u);
      units.push_back(next);
      i += 2;
      continue;
    }
    units.push_back(u);
  }
  if (final && i < bytes.size()) throw std::invalid_argument("The file's UTF-16 text has an odd number of bytes");
  out += unicode::toUTF8(units);
  carry_.assign(bytes.substr(i));
}

void CSVParser::Decoder::feed(std::string_view bytes, std::string& out) {
  std::string joined;
  if (!carry_.empty()) {
    joined = carry_ + std::string(bytes);
    bytes = joined;
  }
  if (form_ == Form::unknown) {
    if (bytes.size() < 3) {
      // Too short to tell a byte-order mark yet, unless it already differs from every mark.
      const std::string_view marks[] = {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
      bool maybe = false;
      for (auto mark : marks) maybe = maybe || mark.starts_with(bytes) || bytes.starts_with(mark);
      if (maybe && !(bytes.size() == 2 && (bytes == "\xFF\xFE" || bytes == "\xFE\xFF"))) {
        carry_.assign(bytes);
        return;
      }
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
      form_ = Form::utf8;
      bytes.remove_prefix(3);
    } else if (bytes.starts_with("\xFF\xFE")) {
      form_ = Form::utf16LittleEndian;
      bytes.remove_prefix(2);
    } else if (bytes.starts_with("\xFE\xFF")) {
      form_ = Form::utf16BigEndian;
      bytes.remove_prefix(2);
    } else {
      form_ = Form::utf8;
    }
  }
  decode(bytes, false, out);
}

void CSVParser::Decoder::finish(std::string& out) {
  if (form_ == Form::unknown) {
    // A file shorter than any byte-order mark.
    form_ = Form::utf8;
    if (carry_.starts_with("\xEF\xBB\xBF")) carry_.erase(0, 3);
  }
  std::string rest = std::move(carry_);
  carry_.clear();
  decode(rest, true, out);
}

std::string CSVParser::decodeFileText(std::string_view bytes) {
  Decoder decoder;
  std::string out;
  out.reserve(bytes.size());
  decoder.feed(bytes, out);
  decoder.finish(out);
  return out;
}

void CSVParser::parseFile(const std::filesystem::path& path, char32_t delimiter,
                          const std::function<void(Record&&)>& onRecord) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::filesystem::filesystem_error("Cannot read the file", path, std::error_code(errno, std::generic_category()));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  Decoder decoder;
  Reader reader(delimiter, onRecord);
  std::string piece(1 << 20, '\0'), text;
  for (;;) {
    const ssize_t got = ::read(fd, piece.data(), piece.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::filesystem::filesystem_error("Cannot read the file", path,
                                              std::error_code(errno, std::generic_category()));
    }
    if (got == 0) break;
    text.clear();
    decoder.feed(std::string_view(piece.data(), static_cast<std::size_t>(got)), text);
    reader.feed(text);
  }
  text.clear();
  decoder.finish(text);
  reader.feed(text);
  reader.finish();
}

}  // namespace orvel
