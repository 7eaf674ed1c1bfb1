// The replay half of BackupService: a script file run statement by statement.
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "OrvelCore/BackupService.h"
#include "OrvelCore/GeneratedStatements.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

// Cuts a script at the semicolons that stand outside string literals, quoted names,
// comments and dollar-quoted bodies. Each piece keeps the comments before it; pieces
// that are empty once trimmed are dropped. (A stand-in until the editor's statement
// splitter is shared with this service.)
class ScriptSplitter {
 public:
  ScriptSplitter(std::string_view script, const SQLLexerRules& rules) : s_(script), rules_(rules) {}

  std::vector<std::string> split() {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ';' && depth_ == 0) {
        add(pieces, start, i_);
        start = ++i_;
        words_ = 0;
        routine_ = false;
      } else if (c == ';') {
        ++i_;
      } else if (isWordChar(c) && (i_ == 0 || !isWordChar(s_[i_ - 1]))) {
        word();
      } else if (c == '\'') {
        skipQuoted('\'', rules_.backslashEscapes || startsEscapeString());
      } else if (c == '"') {
        skipQuoted('"', rules_.backslashEscapes);
      } else if (c == '`') {
        skipQuoted('`', false);
      } else if (c == '[' && rules_.bracketIdentifiers) {
        skipQuoted(']', false);
      } else if (c == '-' && at(i_ + 1) == '-') {
        skipLine();
      } else if (c == '#' && rules_.hashComments) {
        skipLine();
      } else if (c == '/' && at(i_ + 1) == '*') {
        const auto end = s_.find("*/", i_ + 2);
        i_ = end == std::string_view::npos ? s_.size() : end + 2;
      } else if (c == '$' && rules_.dollarQuotes && startsDollarQuote()) {
        skipDollarQuoted();
      } else {
        ++i_;
      }
    }
    add(pieces, start, s_.size());
    return pieces;
  }

 private:
  char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  static bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  }

  static void add(std::vector<std::string>& pieces, std::string_view piece) {
    const char* space = " \t\r\n\f\v";
    const auto begin = piece.find_first_not_of(space);
    if (begin == std::string_view::npos) return;
    pieces.emplace_back(piece.substr(begin, piece.find_last_not_of(space) - begin + 1));
  }
  void add(std::vector<std::string>& pieces, std::size_t from, std::size_t to) const {
    add(pieces, s_.substr(from, to - from));
  }

  // From an opening quote at i_ to just past its closing one; a doubled closing character
  // stands for itself. An unclosed quote runs to the end.
  void skipQuoted(char close, bool backslashEscapes) {
    ++i_;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (backslashEscapes && c == '\\') {
        i_ += 2;
      } else if (c == close) {
        if (at(i_ + 1) == close) {
          i_ += 2;
        } else {
          ++i_;
          return;
        }
      } else {
        ++i_;
      }
    }
    i_ = s_.size();
  }

  void skipLine() {
    const auto end = s_.find('\n', i_);
    i_ = end == std::string_view::npos ? s_.size() : end + 1;
  }

  // PostgreSQL's E'...' strings take backslash escapes whatever the engine's default.
  bool startsEscapeString() const {
    return rules_.dollarQuotes && i_ > 0 && (s_[i_ - 1] == 'E' || s_[i_ - 1] == 'e') &&
           (i_ == 1 || !isWordChar(s_[i_ - 2]));
  }

  // $tag$ or $$, not part of a word ($1 parameters and names holding $ are not quotes).
  bool startsDollarQuote() {
    if (i_ > 0 && (isWordChar(s_[i_ - 1]) || s_[i_ - 1] == '$')) return false;
    std::size_t j = i_ + 1;
    if (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') return false;
    while (j < s_.size() && isWordChar(s_[j])) ++j;
    if (j >= s_.size() || s_[j] != '$') return false;
    tag_ = std::string(s_.substr(i_, j - i_ + 1));
    return true;
  }
  void skipDollarQuoted() {
    const auto end = s_.find(tag_, i_ + tag_.size());
    i_ = end == std::string_view::npos ? s_.size() : end + tag_.size();
  }

  // A trigger, procedure, function or event body written between BEGIN and END holds
  // semicolons of its own: inside such a statement, BEGIN and CASE open a block and END
  // closes one (END IF, END LOOP, END WHILE and END REPEAT close blocks that were not
  // counted), and a semicolon inside a block does not end the statement.
  void word() {
    std::size_t begin = i_;
    while (i_ < s_.size() && isWordChar(s_[i_])) ++i_;
    std::string w = upper(s_.substr(begin, i_ - begin));
    ++words_;
    if (words_ == 1) {
      creating_ = w == "CREATE";
      return;
    }
    if (creating_ && words_ <= 8 && (w == "TRIGGER" || w == "PROCEDURE" || w == "FUNCTION" || w == "EVENT"))
      routine_ = true;
    if (!routine_) return;
    if (w == "BEGIN" || w == "CASE") {
      ++depth_;
    } else if (w == "END" && depth_ > 0) {
      std::string next = nextWord();
      if (next != "IF" && next != "LOOP" && next != "WHILE" && next != "REPEAT") --depth_;
    }
  }
  std::string nextWord() const {
    std::size_t j = i_;
    while (j < s_.size() && (s_[j] == ' ' || s_[j] == '\t' || s_[j] == '\r' || s_[j] == '\n')) ++j;
    std::size_t begin = j;
    while (j < s_.size() && isWordChar(s_[j])) ++j;
    return upper(s_.substr(begin, j - begin));
  }
  static std::string upper(std::string_view text) {
    std::string out(text);
    for (auto& ch : out)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
  }

  std::string_view s_;
  SQLLexerRules rules_;
  std::size_t i_ = 0;
  std::string tag_;
  int words_ = 0;
  bool creating_ = false;
  bool routine_ = false;
  int depth_ = 0;
};

std::string readUTF8File(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::filesystem::filesystem_error("Cannot read the file", path,
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    throw std::filesystem::filesystem_error("Cannot read the file", path, std::make_error_code(std::errc::io_error));
  if (!unicode::isValidUTF8(text))
    throw std::filesystem::filesystem_error("The file is not UTF-8 text", path,
                                            std::make_error_code(std::errc::illegal_byte_sequence));
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // a byte-order mark is no part of the first statement
  return text;
}

}  // namespace

BackupService::RestoreResult BackupService::restoreSQL(const Session& session, const std::filesystem::path& path,
                                                       bool stopOnError, const Progress& progress) {
  const std::string script = readUTF8File(path);
  const auto statements = ScriptSplitter(script, SQLLexerRules::forEngine(session.config.driver)).split();
  RestoreResult result;
  const auto total = static_cast<std::int64_t>(statements.size());
  const std::int64_t step = total < 100 ? 1 : total / 100;
  for (std::int64_t i = 0; i < total; ++i) {
    const std::string& sql = statements[static_cast<std::size_t>(i)];
    try {
      GeneratedStatements::run(sql, session, false, true);
      ++result.executed;
    } catch (...) {
      result.failures.push_back({sql, GeneratedStatements::describe(std::current_exception())});
      if (stopOnError) return result;
    }
    const std::int64_t done = i + 1;
    if (progress && (done % step == 0 || done == total)) progress(done, total, "");
  }
  return result;
}

}  // namespace orvel
