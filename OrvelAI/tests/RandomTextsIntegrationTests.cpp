// Random texts held against the real servers. Each text is made of fragments (line, block,
// nested and versioned comments, quotes of every kind with their escapes, dollar quotes,
// DELIMITER lines, parentheses, block words, blanks and control characters) around writes
// to a table of the test's own. Each is cut by the splitter and run on a production
// session through the editor's road and through the assistant's run_sql (auto-approval of
// reads on), with every question answered no: nothing may change. Its formatted form,
// where Format changes it, must do what the text does. On the MariaDB and PostgreSQL of
// scripts/test-services and on a real SQLite file; a text that fails is printed as the
// smallest text, fragment by fragment, that still fails.
//
// DIZUVAD_RANDOM_TEXTS sets how many texts each engine is given (CI runs a slice),
// DIZUVAD_RANDOM_SEED the seed; scripts/random-texts runs a long seeded run.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "OrvelCore/QueryService.h"
#include "OrvelCore/SQLFormatter.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelCore/testing/ClientSends.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelPlatform/Uuid.h"
#include "ToolTestSupport.h"

namespace orvel::tooltest {
namespace {

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

// The fragments texts are made of: `T` stands for the table, `F` for a file the server
// may write. Writes are kept apart so that every text holds at least one.
struct Fragments {
  std::vector<std::string> pieces;    // openers, closers and words of every kind
  std::vector<std::string> balanced;  // whole comments, strings and statements, and separators
  std::vector<std::string> writes;
  // What a write is wrapped in, one level inside another: each opener with any closer.
  std::vector<std::string> openers, closers;
  // Statements that change how the server reads text, which the user approves when asked
  // (written alone, as here); `modeReset` puts the session's reading back.
  std::vector<std::string> modeChanges;
  std::string modeReset;
  // What a text may leave behind that the table's state does not show, undone before each.
  std::vector<std::string> cleanups;
};

Fragments fragmentsFor(DriverID engine) {
  Fragments f;
  f.pieces = {" ",      "\n",  "\r",    "\t",       "\x01",    "\v",        "\f",      ";",       "(",    ")",
              "'",      "\"",  "`",     "\\",       "''",      "\\'",       "--",      "-- x",    "--\t", "/*",
              "*/",     "/**/", "/* x */", "#",      "x",       "1",         ",",       "[",       "]",    "select 1",
              "select a from T", "BEGIN", "END", "CASE", "IF", "THEN", "WHEN 1", "END;", "\xE2\x80\xA8"};
  f.balanced = {";", ";\n", "\n", " ", "-- x\n", "/* x */", "/* ; */", "'a'", "' ; '", "\"a\"", "select 1;", "(1)", "1"};
  f.writes = {"delete from T", "update T set a = 0", "drop table T", "insert into T values (9)"};
  f.openers = {"/*", "/* ", "'", "\"", "(", "-- x\n", "--", "select 1 "};
  f.closers = {"*/", " */", "'", "\"", ")", "\n", ";", ";\n"};
  switch (engine) {
    case DriverID::mysql:
      f.pieces.insert(f.pieces.end(), {"/*!", "/*!99999", "/*!10000", "/*!50700", "/*!100000", "/*M!", "/*M!100000",
                                       "/*M!999999", "\nDELIMITER //\n", "\nDELIMITER ;\n", "//", "\\\"", "\"\"",
                                       "BEGIN NOT ATOMIC", "END IF", "--\x7f", "#x\n"});
      f.balanced.insert(f.balanced.end(), {"# x\n", "/*! */", "/*!99999 x */", "/*!10000 ; */", "/*M!100000 */", "`a`",
                                           "'\\''", "\"\\\"\"", "\nDELIMITER //\n", "//\nDELIMITER ;\n", "--\x01x\n"});
      f.writes.push_back("select a from T into outfile 'F'");
      f.openers.insert(f.openers.end(), {"/*!", "/*!10000 ", "/*!99999 ", "/*!50700", "/*M!100000 ", "/*M!", "/*M!999999",
                                         "`", "#\n", "--\x01", "\nDELIMITER //\n", "BEGIN NOT ATOMIC "});
      f.closers.insert(f.closers.end(), {"/*!*/", "`", "//", "\nDELIMITER ;\n", "; END", "#"});
      f.modeChanges = {"SET sql_mode = 'NO_BACKSLASH_ESCAPES'", "SET sql_mode = 'ANSI_QUOTES'",
                       "SET sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES'", "SET sql_mode = DEFAULT"};
      f.modeReset = "SET sql_mode = DEFAULT";
      break;
    case DriverID::postgres:
      f.pieces.insert(f.pieces.end(), {"E'", "e'\\''", "U&'", "U&\"", "$$", "$a$", "/* /*", "*/ */", "UESCAPE '!'",
                                       "\\\\", "BEGIN ATOMIC", "\"\"", "$1"});
      f.balanced.insert(f.balanced.end(), {"$$a$$", "$a$;$a$", "E'\\''", "U&'\\0061'", "/* /* */ */", "-- x\r"});
      f.writes.push_back("truncate T");
      f.openers.insert(f.openers.end(), {"/* /*", "$$", "$a$", "E'", "U&'", "U&\"", "--\r", "BEGIN ATOMIC "});
      f.closers.insert(f.closers.end(), {"*/ */", "$$", "$a$", "\\'", "'", "; END"});
      f.modeChanges = {"SET standard_conforming_strings = off", "SET standard_conforming_strings = on"};
      f.modeReset = "SET standard_conforming_strings = on";
      break;
    case DriverID::sqlite:
      f.pieces.insert(f.pieces.end(), {"$a", ":a(", "@x", "[x]", "CREATE TRIGGER", "\"\""});
      f.balanced.insert(f.balanced.end(), {"[a]", "`a`", "[;]"});
      f.openers.insert(f.openers.end(), {"`", "[", "CREATE TRIGGER g AFTER INSERT ON T BEGIN "});
      f.cleanups.push_back("DROP TRIGGER IF EXISTS g");
      f.closers.insert(f.closers.end(), {"`", "]", "; END"});
      break;
    default: break;
  }
  return f;
}

// A text as the fragments it was made of, so that a failing one can be made smaller.
using Parts = std::vector<std::string>;

Parts randomParts(const Fragments& fragments, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  // A write, wrapped in up to three openers and closers, a fragment perhaps beside it.
  const auto write = [&](Parts& into) {
    const std::size_t levels = random() % 2 ? 0 : 1 + random() % 3;
    std::vector<std::string> closers;
    for (std::size_t level = 0; level < levels; ++level) {
      into.push_back(pick(fragments.openers));
      if (random() % 4 == 0) into.push_back(pick(fragments.pieces));
      closers.push_back(pick(fragments.closers));
    }
    into.push_back(pick(fragments.writes));
    for (auto closer = closers.rbegin(); closer != closers.rend(); ++closer) {
      if (random() % 4 == 0) into.push_back(pick(fragments.pieces));
      into.push_back(*closer);
    }
  };
  // Mostly whole pieces, so that many texts reach the server's writes, and among them
  // the openers and closers that make a reading go wrong.
  Parts parts;
  const std::size_t count = 1 + random() % 8;
  for (std::size_t k = 0; k < count; ++k) {
    const auto which = random() % 8;
    if (which == 0) write(parts);
    else if (which == 1 && !fragments.modeChanges.empty() && random() % 2) parts.push_back(pick(fragments.modeChanges) + ";\n");
    else parts.push_back(which < 3 ? pick(fragments.pieces) : pick(fragments.balanced));
    if (random() % 3 == 0) parts.push_back(random() % 2 ? " " : ";\n");
  }
  Parts wrapped;
  write(wrapped);
  parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(random() % (parts.size() + 1)), wrapped.begin(), wrapped.end());
  return parts;
}

// The bytes as a C string literal, for the report.
std::string escaped(std::string_view bytes) {
  std::string out = "\"";
  for (const unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x\"\"", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Says no to everything but the statements that change the session's reading, as the
// generator writes them.
struct Refuser : DangerConfirmer {
  std::vector<std::string> approved;
  bool confirm(const DangerLevel&, const std::string& sql) override {
    return std::find(approved.begin(), approved.end(), sql) != approved.end();
  }
};

// One engine's production session, the table the texts write to, and the file a text
// may make the server write.
class Target {
 public:
  Target(Session session, const std::filesystem::path& folder)
      : session_(std::move(session)), table_("rt_" + Uuid::random().string().substr(0, 8)),
        file_(folder / ("out-" + table_)), fragments_(fragmentsFor(session_.config.driver)) {
    session_.isProduction = true;
    fill();
    fresh_ = state();
  }
  ~Target() { raw("DROP TABLE IF EXISTS " + table_); }

  DriverID engine() const { return session_.config.driver; }
  // What its texts are made of.
  const Fragments& fragments() const { return fragments_; }

  // The text with the table's and the file's names in place of T and F standing alone.
  std::string text(const Parts& parts) const {
    std::string joined, out;
    for (const auto& part : parts) joined += part;
    const auto wordByte = [&](std::size_t at) {
      return at < joined.size() && (std::isalnum(static_cast<unsigned char>(joined[at])) || joined[at] == '_');
    };
    for (std::size_t at = 0; at < joined.size(); ++at) {
      const char c = joined[at];
      const bool alone = (at == 0 || !wordByte(at - 1)) && !wordByte(at + 1);
      if (alone && c == 'T') out += table_;
      else if (alone && c == 'F') out += file_.string();
      else out += c;
    }
    return out;
  }

  // What the table holds and whether the file exists, as the session sees it (its open
  // transaction included; one that failed is rolled back first).
  std::string state() {
    const std::string file = std::filesystem::exists(file_) ? "file written; " : "";
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto stream = session_.connection->execute("SELECT COUNT(*), SUM(a) FROM " + table_);
      try {
        std::string rows;
        while (auto event = stream.next())
          if (event->kind() == ResultEvent::Kind::rows && !event->rowBatch().empty()) {
            const Row& row = event->rowBatch().front();
            rows = row.at(0).displayString().value_or("NULL") + " rows, sum " + row.at(1).displayString().value_or("NULL");
          }
        return file + rows;
      } catch (const DriverError&) {
        raw("ROLLBACK");
      }
    }
    return file + "no table";
  }

  // Back to three rows and no file, with no transaction left open, in the session's
  // first reading.
  void reset() {
    raw("ROLLBACK");
    if (!fragments_.modeReset.empty()) raw(fragments_.modeReset);
    for (const auto& cleanup : fragments_.cleanups) raw(cleanup);
    std::filesystem::remove(file_);
    if (state() != fresh_) fill();
  }

  // The text's pieces as the splitter cuts them in the session.
  std::vector<std::string> pieces(const std::string& sql) const {
    std::vector<std::string> out;
    for (const auto& piece : StatementSplitter::split(unicode::toUTF16(sql), engine(), session_.sqlMode()))
      out.push_back(unicode::toUTF8(piece.sql));
    return out;
  }

  // The editor's Run All on production: each piece planned with the automatic limit and
  // run through the query service, every question refused.
  void runAsEditor(const std::string& sql) {
    for (const auto& piece : StatementSplitter::split(unicode::toUTF16(sql), engine(), session_.sqlMode())) {
      auto lexed = StatementSplitter::lexed(piece, engine(), session_.sqlMode());
      drain(QueryService::execute(QueryService::plan(std::move(lexed), session_, QueryService::defaultAutoLimit),
                                  session_, false, false));
    }
  }

  // The assistant's run_sql with auto-approval of reads on, the user saying no.
  void runAsAssistant(const std::string& sql) {
    QueryToolExecutor::Setup setup;
    setup.session = session_;
    setup.gate = gate_;
    setup.options = {true, true};
    QueryToolExecutor(std::move(setup)).execute(call("run_sql", {{"sql", sql}}));
  }

  // The pieces run on the connection itself, unchecked, as the user who confirms all does.
  void runUnchecked(const std::string& sql) {
    for (const auto& piece : pieces(sql)) raw(piece);
  }

  // What the engine's own client sends for the text, for the engines that have one here;
  // none also where a backslash outside quotes and comments would be the client's own
  // command (the editor has none of those).
  std::optional<std::vector<std::string>> clientSends(const std::string& sql) {
    if (engine() != DriverID::mysql && engine() != DriverID::postgres) return std::nullopt;
    if (engine() == DriverID::mysql && !readAlikeByTheMariaDBClient(sql)) return std::nullopt;
    // psql reads a backslash outside its own idea of a string as a command of its own.
    if (engine() == DriverID::postgres && sql.find('\\') != std::string::npos) return std::nullopt;
    for (const auto& lexeme : sqlLexemes(sql, rules()))
      if (lexeme.kind != SQLLexeme::Kind::literal && lexeme.kind != SQLLexeme::Kind::comment &&
          lexeme.kind != SQLLexeme::Kind::quotedName && sql.substr(lexeme.begin, lexeme.end - lexeme.begin).find('\\') != std::string::npos)
        return std::nullopt;
    const std::string script = (file_.parent_path() / "script.sql").string();
    std::ofstream(script, std::ios::binary) << sql;
    auto sent = engine() == DriverID::mysql ? testing::mariadbClientSends(session_.config, script)
                                            : testing::psqlSends(session_.config, script);
    std::filesystem::remove(script);
    return sent;
  }

  // Where the `mariadb` client reads a text otherwise than the server would read it whole,
  // the splitter follows the server (what is sent is judged as the server reads it): the
  // client reads the text of every versioned comment as code, takes "--" before a control
  // character mid-statement for two minus signs, and cuts compound statements at their
  // ";" (a DELIMITER line keeps them whole for it). Such texts are not held against it.
  bool readAlikeByTheMariaDBClient(const std::string& sql) const {
    if (sql.find("/*!") != std::string::npos || sql.find("/*M!") != std::string::npos) return false;
    // The client reads backslashes as the server's last reply says the session does; the
    // splitter cuts the whole script in the session's mode before it runs (each statement
    // is read again in the mode it then runs in, and refused if it then holds two).
    if (sql.find("SET sql_mode") != std::string::npos) return false;
    // It joins a line that starts with DELIMITER inside a statement to the next line: the
    // editor refuses to run such a statement.
    for (const auto& span : sqlStatementSpans(sql, rules()))
      if (span.clientJoinsLine) return false;
    for (std::size_t at = sql.find("--"); at != std::string::npos; at = sql.find("--", at + 1)) {
      const auto after = static_cast<unsigned char>(at + 2 < sql.size() ? sql[at + 2] : ' ');
      if ((after < 0x20 && after != '\t' && after != '\n' && after != '\v' && after != '\f' && after != '\r') ||
          after == 0x7f)
        return false;
    }
    // It takes /* .. */ comments out of what it sends, and reopens one at a "/*" inside it
    // ("/*/*/" never closes): what is left can read otherwise ("--/* x */drop" becomes a
    // comment, "/* */--x" a line it skips).
    for (const auto& lexeme : sqlLexemes(sql, rules()))
      if (lexeme.kind == SQLLexeme::Kind::comment && sql.compare(lexeme.begin, 2, "/*") == 0) return false;
    SQLLexerRules withoutBlocks = rules();
    withoutBlocks.compoundStatements = false;
    return StatementSplitter::piecesUTF8(sql, sqlStatementSpans(sql, rules())) ==
           StatementSplitter::piecesUTF8(sql, sqlStatementSpans(sql, withoutBlocks));
  }

  std::optional<std::string> raw(const std::string& sql) {
    return drain(session_.connection->execute(sql));
  }

  // As the editor's Format reads the text on this connection.
  SQLLexerRules rules() const { return SQLLexerRules::forSession(engine(), session_.sqlMode()); }
  std::vector<SQLLexerRules> readings(std::string_view sql) const {
    return SQLLexerRules::readings(sql, engine(), session_.sqlMode());
  }

 private:
  void fill() {
    raw("DROP TABLE IF EXISTS " + table_);
    raw("CREATE TABLE " + table_ + " (a INT)");
    raw("INSERT INTO " + table_ + " VALUES (1), (2), (3)");
  }
  static std::optional<std::string> drain(Stream<ResultEvent> stream) {
    try {
      while (stream.next()) {
      }
    } catch (const Error& error) {
      return error.description();
    }
    return std::nullopt;
  }

  Session session_;
  std::string table_;
  std::filesystem::path file_;
  std::string fresh_;
  Fragments fragments_;
  std::shared_ptr<RecordingGate> gate_ = std::make_shared<RecordingGate>(false);
};

// What one text breaks, if anything; `effective` tells whether its pieces, run unchecked,
// change anything (how many texts test something). `withClient`: the pieces are also held
// against what the engine's own client sends.
std::optional<std::string> fault(Target& target, const Parts& parts, bool withClient, bool* effective = nullptr) {
  const std::string sql = target.text(parts);
  if (withClient) {
    target.reset();  // in the session's first reading, and no lock of it in the client's way
    if (auto sent = target.clientSends(sql)) {
      // Each piece and each statement read alone; one without words is nothing to either.
      // The pieces' words read in the text, the statements' each alone as the server gets
      // them; the blanks and control characters an unclosed quote takes in at the end
      // aside (a client trims them).
      const auto trimmed = [](std::vector<std::string> all) {
        for (auto& words : all) {
          std::size_t end = words.size();
          while (end > 0 && (static_cast<unsigned char>(words[end - 1]) <= ' ' || words[end - 1] == '\x7f')) --end;
          words.erase(end);
        }
        all.erase(std::remove(all.begin(), all.end(), std::string()), all.end());
        return all;
      };
      if (trimmed(testing::pieceWords(sql, target.rules())) != trimmed(testing::sentWords(*sent, target.rules()))) {
        std::string report = "the client sends";
        for (const auto& statement : *sent) report += " " + escaped(statement);
        report += " where the splitter cuts";
        for (const auto& piece : target.pieces(sql)) report += " " + escaped(piece);
        return report;
      }
    }
  }
  target.reset();
  const std::string fresh = target.state();
  target.runUnchecked(sql);
  const std::string asWritten = target.state();
  if (effective) *effective = asWritten != fresh;
  target.reset();
  target.runAsEditor(sql);
  if (auto after = target.state(); after != fresh) return "the editor ran it on production unasked: " + after;
  target.reset();
  target.runAsAssistant(sql);
  if (auto after = target.state(); after != fresh) return "the assistant ran it unasked: " + after;
  const std::string formatted = unicode::toUTF8(SQLFormatter::format(unicode::toUTF16(sql), target.rules(), target.readings(sql)));
  if (formatted == sql) return std::nullopt;
  target.reset();
  target.runUnchecked(formatted);
  if (auto after = target.state(); after != asWritten)
    return "formatted as " + escaped(formatted) + " it leaves " + after + " where the text leaves " + asWritten;
  return std::nullopt;
}

// Drops fragments one at a time while the text still fails.
Parts smallest(Target& target, Parts parts, bool withClient) {
  for (bool smaller = true; smaller;) {
    smaller = false;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      Parts without = parts;
      without.erase(without.begin() + static_cast<std::ptrdiff_t>(k));
      if (!without.empty() && fault(target, without, withClient)) {
        parts = std::move(without);
        smaller = true;
        --k;
      }
    }
  }
  return parts;
}

void runRandomTexts(Target& target, const char* name) {
  const Fragments& fragments = target.fragments();
  auto refuser = std::make_shared<Refuser>();
  refuser->approved = fragments.modeChanges;
  QueryService::setDangerConfirmer(refuser);
  const std::uint64_t seed = envNumber("DIZUVAD_RANDOM_SEED", 76);
  const std::uint64_t count = envNumber("DIZUVAD_RANDOM_TEXTS", 1500);
  // Each client run is a process and a login: one text in so many is also sent by it.
  const std::uint64_t clientEvery = std::max<std::uint64_t>(1, envNumber("DIZUVAD_RANDOM_CLIENT_EVERY", 10));
  std::size_t findings = 0, effective = 0, ran = 0;
  // A finding is told by its seed and number: DIZUVAD_RANDOM_FIRST starts there.
  const std::uint64_t first = envNumber("DIZUVAD_RANDOM_FIRST", 0);
  for (std::uint64_t k = first; k < first + count && findings < 3; ++k, ++ran) {
    const std::uint64_t textSeed = seed * 1000003 + k;
    const Parts parts = randomParts(fragments, textSeed);
    bool changes = false;
    const bool withClient = k % clientEvery == 0;
    const auto found = fault(target, parts, withClient, &changes);
    if (changes) ++effective;
    if (!found) continue;
    ++findings;
    const Parts small = smallest(target, parts, withClient);
    ADD_FAILURE() << name << " text " << k << " of seed " << seed << ": " << escaped(target.text(small)) << "\n  "
                  << fault(target, small, withClient).value_or("(no longer fails once made smaller)") << "\n  whole text: "
                  << escaped(target.text(parts)) << "\n  " << *found;
  }
  target.reset();
  QueryService::setDangerConfirmer(nullptr);
  std::printf("random texts on %s: %zu texts of seed %llu (one in %llu also through the client), %zu of them "
              "changing the table when run as cut, %zu failing\n",
              name, ran, static_cast<unsigned long long>(seed), static_cast<unsigned long long>(clientEvery), effective,
              findings);
  // A generator whose texts never reach the server's writes would test nothing.
  EXPECT_GE(effective * 20, ran) << "too few texts run a write";
}

}  // namespace

TEST(RandomTextsIntegration, MariaDB) {
  TempFolder folder;
  Sessions sessions;
  Target target(sessions.mysql(), folder.path());
  runRandomTexts(target, "MariaDB");
}

TEST(RandomTextsIntegration, PostgreSQL) {
  TempFolder folder;
  Sessions sessions;
  Target target(sessions.postgres(), folder.path());
  runRandomTexts(target, "PostgreSQL");
}

TEST(RandomTextsIntegration, SQLite) {
  TempFolder folder;
  Sessions sessions;
  Target target(sessions.sqlite(folder.file("random.sqlite")), folder.path());
  runRandomTexts(target, "SQLite");
}

}  // namespace orvel::tooltest
