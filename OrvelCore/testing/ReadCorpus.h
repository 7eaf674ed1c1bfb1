#pragma once
// Reads the engines' own manuals and test suites for SELECT statements, as Debian ships
// them: MariaDB's mysqltest files (mariadb-test), PostgreSQL 15's HTML manual
// (postgresql-doc-15) and SQLite's HTML documentation (sqlite3-doc). What comes out are
// candidates only: a test runs them on the real server to keep those that read there.
// Everything is sorted and free of duplicates, so a run sees the same corpus each time.
// Header-only test support.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelCore/testing/SQLCorpus.h"

namespace orvel::testing {

namespace readcorpus {

inline std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

inline bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

inline std::string trimmed(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

// Whether the text opens with `word` (lower case; the text in any case), nothing of a
// longer word after it.
inline bool startsWithWord(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && lowered(text.substr(0, word.size())) == word &&
         (text.size() == word.size() || !isWordChar(text[word.size()]));
}

inline bool startsWithSelect(std::string_view text) { return startsWithWord(text, "select"); }

// SQLite's read-shaped statements: SELECT, WITH, VALUES, EXPLAIN and PRAGMA (which of the
// pragmas set something is for stateActingCall to say).
inline bool startsWithSQLiteRead(std::string_view text) {
  for (std::string_view head : {"select", "with", "values", "explain", "pragma"})
    if (startsWithWord(text, head)) return true;
  return false;
}

// The statements that make a schema: tables, virtual tables, indexes and views.
inline bool startsWithSchemaStatement(std::string_view text) {
  if (!startsWithWord(text, "create")) return false;
  std::string rest = lowered(text.substr(6));
  std::size_t at = rest.find_first_not_of(" \t\n");
  if (at == std::string::npos) return false;
  rest = rest.substr(at);
  for (std::string_view kind : {"table", "virtual", "index", "unique", "view"})
    if (startsWithWord(rest, kind)) return true;
  return false;
}

inline std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    const auto end = text.find('\n', at);
    std::string line(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return out;
}

// Where `terminator` first stands in `text` from `from` outside quotes and comments, by
// the rules the client that cuts the text follows; npos when it does not.
inline std::size_t findTerminator(std::string_view text, std::size_t from, std::string_view terminator,
                                  bool backslashEscapes, bool dollarQuotes) {
  std::size_t i = from;
  while (i < text.size()) {
    const char c = text[i];
    if (text.substr(i, terminator.size()) == terminator) return i;
    if (c == '\'' || c == '"' || c == '`') {
      for (++i; i < text.size() && text[i] != c; ++i)
        if (backslashEscapes && text[i] == '\\') ++i;
      ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const auto end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else if (c == '-' && text.substr(i, 3) == "-- ") {
      const auto end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else if (dollarQuotes && c == '$' && (i == 0 || !isWordChar(text[i - 1]))) {
      std::size_t tagEnd = i + 1;
      while (tagEnd < text.size() && (std::isalnum(static_cast<unsigned char>(text[tagEnd])) || text[tagEnd] == '_'))
        ++tagEnd;
      if (tagEnd < text.size() && text[tagEnd] == '$' && !std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
        const std::string tag(text.substr(i, tagEnd - i + 1));
        const auto end = text.find(tag, tagEnd + 1);
        i = end == std::string_view::npos ? text.size() : end + tag.size();
      } else {
        ++i;
      }
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

inline void appendUTF8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// HTML as the reader sees it: tags dropped, entities decoded (the named ones the
// manuals use, and every numeric one).
inline std::string htmlText(std::string_view html) {
  std::string tagless;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      const auto end = html.find('>', i);
      if (end == std::string_view::npos) break;
      i = end;
    } else {
      tagless += html[i];
    }
  }
  std::string out;
  for (std::size_t i = 0; i < tagless.size(); ++i) {
    const auto semicolon = tagless[i] == '&' ? tagless.find(';', i) : std::string::npos;
    if (semicolon == std::string::npos || semicolon - i > 10) {
      out += tagless[i];
      continue;
    }
    const std::string name = tagless.substr(i + 1, semicolon - i - 1);
    if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "amp") out += '&';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name == "nbsp") out += ' ';
    else if (name.size() > 2 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X'))
      appendUTF8(out, std::stoul(name.substr(2), nullptr, 16));
    else if (name.size() > 1 && name[0] == '#' && std::isdigit(static_cast<unsigned char>(name[1])))
      appendUTF8(out, std::stoul(name.substr(1)));
    else {
      out += tagless[i];
      continue;
    }
    i = semicolon;
  }
  return out;
}

// The text of every block opened by `opener` (a tag's beginning, "<pre" or
// "<pre class=\"programlisting\"") up to its "</pre>".
inline std::vector<std::string> preBlocks(std::string_view html, std::string_view opener) {
  std::vector<std::string> blocks;
  std::size_t at = 0;
  while ((at = html.find(opener, at)) != std::string_view::npos) {
    const auto next = at + opener.size();
    if (next < html.size() && html[next] != '>' && html[next] != ' ') {  // <prefix..., another tag
      at = next;
      continue;
    }
    const auto open = html.find('>', at);
    const auto close = open == std::string_view::npos ? open : html.find("</pre>", open);
    if (close == std::string_view::npos) break;
    blocks.push_back(htmlText(html.substr(open + 1, close - open - 1)));
    at = close;
  }
  return blocks;
}

// An interactive client's prompt at the start of a line ("=> ", "db=# ", "db-> ",
// "sqlite> ", "   ...> "), dropped so that the statement after it is seen.
inline std::string withoutPrompt(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  if (line.compare(i, 8, "sqlite> ") == 0) return line.substr(i + 8);
  if (line.compare(i, 5, "...> ") == 0) return line.substr(i + 5);
  std::size_t word = i;
  while (word < line.size() && (std::isalnum(static_cast<unsigned char>(line[word])) || line[word] == '_')) ++word;
  if (word + 2 < line.size() && (line[word] == '=' || line[word] == '-' || line[word] == '(' || line[word] == '\'') &&
      (line[word + 1] == '>' || line[word + 1] == '#') && line[word + 2] == ' ')
    return line.substr(word + 3);
  return line;
}

// The statements of a block of example text that `opens` takes (SELECT by default): each
// starts a line (after a prompt) or follows the ";" of the one before, and ends at its own
// ";" or, without one, at the first blank line; what else there is (other statements, a
// client's output) is passed by.
inline std::vector<std::string> selectsInExample(const std::string& block, bool dollarQuotes,
                                                 bool (*opens)(std::string_view) = startsWithSelect) {
  std::string text;
  for (const auto& line : lines(block)) {
    auto kept = withoutPrompt(line);
    while (!kept.empty() && std::isspace(static_cast<unsigned char>(kept.back()))) kept.pop_back();
    text += kept + "\n";
  }
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t start = at;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    if (opens(std::string_view(text).substr(start))) {
      const auto semicolon = findTerminator(text, start, ";", false, dollarQuotes);
      const auto blank = text.find("\n\n", start);
      const auto end = std::min(semicolon, blank);
      auto statement = trimmed(std::string_view(text).substr(start, end == std::string::npos ? end : end - start));
      if (!statement.empty()) out.push_back(std::move(statement));
      if (end == std::string::npos) break;
      // After a ";" the same line may hold the next statement.
      at = end + 1;
      continue;
    }
    const auto newline = text.find('\n', start);
    if (newline == std::string::npos) break;
    at = newline + 1;
  }
  return out;
}

}  // namespace readcorpus

// The SELECT statements of one mysqltest file as the test client cuts it: a line that
// opens with "--" is a command or a comment, a "#" line a comment, "delimiter X" (either
// form) changes the terminator, and statements end at the current one, over any number of
// lines. Blocks the client hands to other programs (perl, write_file, append_file) and
// the braces of if and while are passed by.
inline std::vector<std::string> mysqltestSelects(std::string_view text) {
  using namespace readcorpus;
  std::vector<std::string> out;
  std::string delimiter = ";";
  std::string pending;  // the statement being read, over its lines
  std::string skipUntil;  // the line that ends a block given to another program
  const auto endsBlockCommand = [&](const std::string& command) {
    // perl [TERMINATOR], write_file FILE [TERMINATOR], append_file FILE [TERMINATOR]
    std::vector<std::string> words;
    std::string word;
    for (char c : command) {
      if (std::isspace(static_cast<unsigned char>(c))) {
        if (!word.empty()) words.push_back(word), word.clear();
      } else {
        word += c;
      }
    }
    if (!word.empty()) words.push_back(word);
    if (words.empty()) return false;
    const auto head = lowered(words[0]);
    if (head == "perl") skipUntil = words.size() > 1 ? words[1] : "EOF";
    else if (head == "write_file" || head == "append_file") skipUntil = words.size() > 2 ? words[2] : "EOF";
    else return false;
    return true;
  };
  for (const auto& line : lines(text)) {
    if (!skipUntil.empty()) {
      if (trimmed(line) == skipUntil) skipUntil.clear();
      continue;
    }
    const auto bare = trimmed(line);
    if (pending.empty()) {
      if (bare.empty() || bare.starts_with("#")) continue;
      if (bare.starts_with("--")) {
        const auto command = trimmed(std::string_view(bare).substr(2));
        if (lowered(command).starts_with("delimiter ")) delimiter = trimmed(std::string_view(command).substr(10));
        else endsBlockCommand(command);
        continue;
      }
      if (bare == "{" || bare == "}" || bare.starts_with("} ")) continue;
      const auto head = lowered(bare);
      if ((head.starts_with("if") || head.starts_with("while")) && bare.back() != ';' &&
          (bare.back() == '{' || bare.back() == ')'))
        continue;
    }
    pending += line + "\n";
    std::size_t from = 0;
    for (;;) {
      const auto end = findTerminator(pending, from, delimiter, true, false);
      if (end == std::string::npos) break;
      const auto statement = trimmed(std::string_view(pending).substr(0, end));
      pending.erase(0, end + delimiter.size());
      from = 0;
      if (lowered(statement).starts_with("delimiter ")) {
        delimiter = trimmed(std::string_view(statement).substr(10));
      } else if (endsBlockCommand(statement)) {
        pending.clear();
        break;
      } else if (startsWithSelect(statement)) {
        out.push_back(statement);
      }
      if (trimmed(pending).empty()) {
        pending.clear();
        break;
      }
    }
  }
  return out;
}

// The SELECT statements (or those `opens` takes) of the example blocks (opened by
// `opener`) of one HTML page.
inline std::vector<std::string> htmlExampleSelects(std::string_view html, std::string_view opener, bool dollarQuotes,
                                                   bool (*opens)(std::string_view) = readcorpus::startsWithSelect) {
  std::vector<std::string> out;
  for (const auto& block : readcorpus::preBlocks(html, opener))
    for (auto& statement : readcorpus::selectsInExample(block, dollarQuotes, opens)) out.push_back(std::move(statement));
  return out;
}

// The manuals' examples of one expression and its value ("lower('TOM') → tom"), each as
// the SELECT that shows it: the text between `open` and `close` where `arrow` follows
// (blanks aside). An example that is itself a SELECT stays as it is.
inline std::vector<std::string> valueExampleSelects(std::string_view html, std::string_view open,
                                                    std::string_view close, std::string_view arrow) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = html.find(open, at)) != std::string_view::npos) {
    const auto begin = at + open.size();
    const auto end = html.find(close, begin);
    if (end == std::string_view::npos) break;
    auto next = end + close.size();
    while (next < html.size() && std::isspace(static_cast<unsigned char>(html[next]))) ++next;
    at = end;
    if (html.substr(next, arrow.size()) != arrow) continue;
    const auto expression = readcorpus::trimmed(readcorpus::htmlText(html.substr(begin, end - begin)));
    if (expression.empty()) continue;
    out.push_back(readcorpus::startsWithSelect(expression) ? expression : "SELECT " + expression);
  }
  return out;
}

// Files under `folder` (not below it) whose names end with `suffix`, sorted.
inline std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder, std::string_view suffix) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    if (it->is_regular_file() && it->path().filename().string().ends_with(suffix)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  return files;
}

// Where Debian puts what each engine's candidates come from.
inline const std::filesystem::path kMariaDBTestRoot = "/usr/share/mysql/mysql-test";
inline const std::filesystem::path kPostgresManual = "/usr/share/doc/postgresql-doc-15/html";
inline const std::filesystem::path kSQLiteDocs = "/usr/share/doc/sqlite3";

// The files each engine's candidates are read from: none when the package is missing.
inline std::vector<std::filesystem::path> mariaDBCorpusFiles(const std::filesystem::path& root = kMariaDBTestRoot) {
  auto files = filesIn(root / "main", ".test");
  const auto json = filesIn(root / "suite" / "json" / "t", ".test");
  files.insert(files.end(), json.begin(), json.end());
  return files;
}
inline std::vector<std::filesystem::path> postgresCorpusFiles(const std::filesystem::path& root = kPostgresManual) {
  return filesIn(root, ".html");
}
inline std::vector<std::filesystem::path> sqliteCorpusFiles(const std::filesystem::path& root = kSQLiteDocs) {
  return filesIn(root, ".html");
}

inline std::vector<std::string> sortedUnique(std::vector<std::string> statements) {
  std::sort(statements.begin(), statements.end());
  statements.erase(std::unique(statements.begin(), statements.end()), statements.end());
  return statements;
}

inline std::vector<std::string> mariaDBSelects(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> out;
  for (const auto& file : files)
    for (auto& statement : mysqltestSelects(fileText(file))) out.push_back(std::move(statement));
  return sortedUnique(std::move(out));
}
inline std::vector<std::string> postgresSelects(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> out;
  for (const auto& file : files) {
    const auto html = fileText(file);
    for (auto& statement : htmlExampleSelects(html, "<pre class=\"programlisting\"", true))
      out.push_back(std::move(statement));
    // The function tables: <code class="literal">lower('TOM')</code> → <code class="returnvalue">tom</code>
    for (auto& statement : valueExampleSelects(html, "<code class=\"literal\">", "</code>", "\xE2\x86\x92"))
      out.push_back(std::move(statement));
  }
  return sortedUnique(std::move(out));
}
// SQLite's documentation: every read-shaped example (SELECT, WITH, VALUES, EXPLAIN,
// PRAGMA) and the JSON functions' examples.
inline std::vector<std::string> sqliteSelects(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> out;
  for (const auto& file : files) {
    const auto html = fileText(file);
    for (auto& statement : htmlExampleSelects(html, "<pre", false, readcorpus::startsWithSQLiteRead))
      out.push_back(std::move(statement));
    // The JSON functions' examples: <span class='jex'>json_array(1,2)</span> <span class='jans'>&rarr; ..
    for (auto& statement : valueExampleSelects(html, "<span class='jex'>", "</span>", "<span class='jans'>&rarr;"))
      out.push_back(std::move(statement));
  }
  return sortedUnique(std::move(out));
}

// The schema SQLite's documentation makes in its examples (tables, virtual tables, indexes,
// views), in the order of its pages, each statement once: run before its reads, it lets
// the reads over the examples' own tables run.
inline std::vector<std::string> sqliteSchemaStatements(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& file : files)
    for (auto& statement : htmlExampleSelects(fileText(file), "<pre", false, readcorpus::startsWithSchemaStatement))
      if (seen.insert(statement).second) out.push_back(std::move(statement));
  return out;
}

// The statement's words in lower case, string literals and comments blanked out, so
// that a name inside a literal does not count. `doubleQuoteStrings`: ".." is a string
// (MariaDB), not a name.
inline std::string codeOnly(std::string_view sql, bool doubleQuoteStrings, bool backslashEscapes) {
  std::string out;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || (doubleQuoteStrings && c == '"')) {
      for (++i; i < sql.size() && sql[i] != c; ++i)
        if (backslashEscapes && sql[i] == '\\') ++i;
      out += " '' ";
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*' && !(i + 2 < sql.size() && sql[i + 2] == '!')) {
      const auto end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 1;
      out += ' ';
    } else if ((c == '-' && sql.substr(i, 2) == "--") || (doubleQuoteStrings && c == '#')) {
      const auto end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end;
      out += ' ';
    } else if (c == '"' || c == '`') {
      continue;  // a quoted name reads as the name: "pg_sleep"(1) is a call of pg_sleep
    } else {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

enum class CorpusEngine { mariaDB, postgres, sqlite };

// Whether the statement calls one of the engine's built-ins that act on state a read
// leaves alone (locks, notifications, settings, sequences, files, other servers, other
// sessions, replication, waits), locks rows, or stores its result (INTO, MariaDB's
// @v := ..), or is a SQLite PRAGMA that sets its value or acts (optimize, wal_checkpoint
// ..), or explains a statement that is no read. Those are asked by design, so they are no ordinary read; the name is the first
// such call or clause, empty when there is none.
inline std::string stateActingCall(std::string_view sql, CorpusEngine engine) {
  using namespace readcorpus;
  const bool maria = engine == CorpusEngine::mariaDB;
  const std::string code = codeOnly(sql, maria, maria);
  static const std::set<std::string> postgresNames{
      "pg_notify", "set_config", "nextval", "setval", "pg_sleep", "pg_sleep_for", "pg_sleep_until",
      "pg_terminate_backend", "pg_cancel_backend", "pg_reload_conf", "pg_rotate_logfile", "txid_current",
      "pg_current_xact_id", "pg_switch_wal", "pg_create_restore_point", "pg_promote",
      "pg_log_backend_memory_contexts", "pg_import_system_collations", "pg_logical_emit_message", "pg_stat_file",
      "loread", "lowrite", "pg_start_backup", "pg_stop_backup", "pg_nextoid"};
  static const std::vector<std::string> postgresPrefixes{
      "pg_advisory", "pg_try_advisory", "dblink", "lo_", "pg_read_", "pg_ls_", "pg_stat_reset", "pg_replication_",
      "pg_create_", "pg_drop_", "pg_copy_", "pg_logical_slot_", "pg_wal_replay_", "pg_backup_", "pg_file_",
      "query_to_xml", "cursor_to_xml"};
  static const std::set<std::string> mariaDBNames{
      "get_lock", "release_lock", "release_all_locks", "master_pos_wait",
      "master_gtid_wait", "source_pos_wait", "load_file", "benchmark", "sleep", "nextval", "setval"};
  static const std::set<std::string> sqliteNames{"load_extension", "writefile", "edit", "fts3_tokenizer", "optimize"};
  // Words in order, each with whether a "(" follows it and what follows that.
  struct Word {
    std::string text;
    bool call = false;
    bool emptyCall = false;
  };
  std::vector<Word> words;
  for (std::size_t i = 0; i < code.size();) {
    if (!isWordChar(code[i]) && code[i] != '.') {
      if (maria && code.compare(i, 2, ":=") == 0) return ":=";
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < code.size() && (isWordChar(code[end]) || code[end] == '.')) ++end;
    Word word{code.substr(i, end - i)};
    std::size_t next = end;
    while (next < code.size() && std::isspace(static_cast<unsigned char>(code[next]))) ++next;
    if (next < code.size() && code[next] == '(') {
      word.call = true;
      std::size_t inside = next + 1;
      while (inside < code.size() && std::isspace(static_cast<unsigned char>(code[inside]))) ++inside;
      word.emptyCall = inside < code.size() && code[inside] == ')';
    }
    words.push_back(std::move(word));
    i = end;
  }
  if (engine == CorpusEngine::sqlite && !words.empty() && words[0].text == "pragma") {
    // A PRAGMA that sets its value, or one that acts however it is written.
    static const std::set<std::string> tableValued{"table_info", "table_xinfo", "index_list", "index_info",
                                                   "index_xinfo", "foreign_key_list", "foreign_key_check",
                                                   "integrity_check", "quick_check", "table_list"};
    static const std::set<std::string> acting{"optimize", "wal_checkpoint", "incremental_vacuum", "shrink_memory"};
    if (words.size() < 2) return {};
    const auto dot = words[1].text.find_last_of('.');
    const std::string name = dot == std::string::npos ? words[1].text : words[1].text.substr(dot + 1);
    const auto after = code.find(words[1].text, code.find("pragma") + 6) + words[1].text.size();
    const auto next = code.find_first_not_of(" \t\r\n", after);
    const char follows = next == std::string::npos ? '\0' : code[next];
    if (acting.contains(name)) return "pragma " + name;
    if (follows == '=') return "pragma " + name + " = ..";
    if (follows == '(' && !tableValued.contains(name)) return "pragma " + name + "(..)";
    return {};
  }
  // SQLite's EXPLAIN only prepares what it explains, but a write explained asks by design.
  if (engine == CorpusEngine::sqlite && !words.empty() && words[0].text == "explain") {
    std::size_t at = 1;
    if (at + 1 < words.size() && words[at].text == "query" && words[at + 1].text == "plan") at += 2;
    static const std::set<std::string> reads{"select", "with", "values", "pragma"};
    if (at < words.size() && !reads.contains(words[at].text)) return "explain " + words[at].text;
  }
  for (std::size_t w = 0; w < words.size(); ++w) {
    const auto& word = words[w];
    const auto dot = word.text.find_last_of('.');
    const std::string bare = dot == std::string::npos ? word.text : word.text.substr(dot + 1);
    const auto nextIs = [&](std::size_t ahead, const char* text) {
      return w + ahead < words.size() && words[w + ahead].text == text;
    };
    if (bare == "into") return "into";
    if (bare == "for" && (nextIs(1, "update") || nextIs(1, "share") || nextIs(1, "no") || nextIs(1, "key")))
      return "for " + words[w + 1].text;
    if (maria && bare == "lock" && nextIs(1, "in") && nextIs(2, "share")) return "lock in share mode";
    if (maria && bare == "next" && nextIs(1, "value") && nextIs(2, "for")) return "next value for";
    // SQLite's pragma_optimize runs PRAGMA optimize, called or not.
    if (engine == CorpusEngine::sqlite && bare == "pragma_optimize") return bare;
    if (!word.call) continue;
    switch (engine) {
      case CorpusEngine::postgres:
        if (postgresNames.contains(bare)) return bare;
        for (const auto& prefix : postgresPrefixes)
          if (bare.starts_with(prefix)) return bare;
        break;
      case CorpusEngine::mariaDB:
        if (mariaDBNames.contains(bare)) return bare;
        if (bare == "last_insert_id" && !word.emptyCall) return "last_insert_id(expr)";
        break;
      case CorpusEngine::sqlite:
        if (sqliteNames.contains(bare)) return bare;
        break;
    }
  }
  return {};
}

// The statements without repeats, in the order of their FNV-1a hashes (ties by text): the
// same order on every run and machine, and one that takes no notice of where a text came from.
inline std::vector<std::string> hashOrder(std::vector<std::string> statements) {
  const auto hash = [](const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
  };
  std::vector<std::pair<std::uint64_t, std::string>> keyed;
  for (auto& statement : sortedUnique(std::move(statements))) keyed.emplace_back(hash(statement), std::move(statement));
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string> out;
  for (auto& [key, statement] : keyed) out.push_back(std::move(statement));
  return out;
}

}  // namespace orvel::testing
