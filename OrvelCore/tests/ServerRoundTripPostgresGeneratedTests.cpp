// Generated PostgreSQL databases backed up and restored through the backup service: each
// made under a generated reading (search_path, standard_conforming_strings, set on the
// database or on the role in it), holding objects whose text depends on that reading and
// rows of generated values; backed up from a session in another reading, restored into an
// empty database from a third, compared with pg_dump and row by row; then the file
// replayed with psql and compared again. DIZUVAD_RANDOM_SEED picks the databases,
// DIZUVAD_RANDOM_TRIALS how many (3 by default).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "OrvelCore/BackupService.h"
#include "OrvelCore/tests/PostgresRoundTripFixture.h"

using namespace orvel;
using orvel::testing::PostgresRoundTrip;
using orvel::testing::commandOutput;
using orvel::testing::exec;
using orvel::testing::fileText;
using orvel::testing::rows;
using orvel::testing::text;

namespace {

std::uint64_t environmentNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::strtoull(text, nullptr, 10);
}

// One way of reading: the search_path and standard_conforming_strings a session gets, and
// whether they are set on the database or on the role in it.
struct GeneratedReading {
  std::string searchPath;
  bool standardStrings = true;
  bool onRole = false;

  std::vector<std::string> settings() const {
    return {"search_path = " + searchPath,
            std::string("standard_conforming_strings = ") + (standardStrings ? "on" : "off")};
  }
  std::string describe() const {
    return "search_path = " + searchPath + ", standard_conforming_strings = " + (standardStrings ? "on" : "off") +
           (onRole ? " (role in database)" : " (database)");
  }
};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

  GeneratedReading reading() {
    static const char* paths[] = {"\"$user\", public", "app, public", "public, app", "app", "app, pg_catalog, public"};
    return {paths[below(std::size(paths))], chance(50), chance(30)};
  }

  // Text with what literals and lexers trip on: backslashes, quotes, dollar quotes,
  // semicolons, comment starts, line breaks of both kinds, tabs, other scripts' letters.
  std::string text(std::size_t maxLength) {
    static const char* pieces[] = {"\\", "'", "''", "\\'", "\"", "$$", "$a$", ";", "--", "/*", "*/", "\r\n", "\n",
                                   "\r", "\t", " ", "x", "Q", "0", "ü", "😀", "中", "%", "_", "E'", "\\\\", "\\x"};
    std::string out;
    const std::size_t length = below(maxLength + 1);
    while (out.size() < length) out += pieces[below(std::size(pieces))];
    if (chance(10)) out += "\\";  // a backslash last, before the closing quote
    return out;
  }
  std::string bytes(std::size_t maxLength) {
    std::string out(below(maxLength + 1), '\0');
    for (auto& c : out) c = static_cast<char>(below(256));
    return out;
  }

 private:
  std::mt19937_64 random_;
};

// An escape-string literal, E'…', which every reading reads alike.
std::string escapeLiteral(const std::string& text) {
  std::string out = "E'";
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\'') out += "''";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out + "'";
}
std::string byteaLiteral(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
  return "decode('" + hex + "', 'hex')";
}

// The statements that make one generated database: objects named unqualified where the
// reading binds them, literals in views, defaults, checks and a domain, and rows.
std::vector<std::string> generatedDatabase(Generator& generate, std::vector<std::string>& relations) {
  std::vector<std::string> out{
      "CREATE SCHEMA app",
      "CREATE TABLE public.t (id integer PRIMARY KEY, v text)",
      "CREATE TABLE app.t (id integer PRIMARY KEY, v text)",
      "CREATE FUNCTION public.tag() RETURNS text LANGUAGE sql AS $$ SELECT 'from public' $$",
      "CREATE FUNCTION app.tag() RETURNS text LANGUAGE sql AS $$ SELECT 'from app' $$",
  };
  const std::string forbidden = generate.text(8), fallback = generate.text(12);
  out.push_back("CREATE DOMAIN public.word AS text CHECK (VALUE IS DISTINCT FROM " + escapeLiteral(forbidden + "!") + ")");
  out.push_back("CREATE TABLE values_kept (id integer PRIMARY KEY, body text DEFAULT " + escapeLiteral(fallback) +
                ", tagged text DEFAULT tag(), raw bytea, w public.word, CHECK (body IS DISTINCT FROM " +
                escapeLiteral(forbidden + "?") + "))");
  out.push_back("CREATE VIEW seen AS SELECT k.id, k.body, tag() AS tagged, " + escapeLiteral(generate.text(10)) +
                " AS said, t.v FROM values_kept k LEFT JOIN t ON t.id = k.id");
  out.push_back("INSERT INTO public.t VALUES (1, 'public')");
  out.push_back("INSERT INTO app.t VALUES (1, 'app')");
  const std::size_t rowCount = 1 + generate.below(12);
  for (std::size_t id = 1; id <= rowCount; ++id) {
    const bool large = generate.chance(8);
    const std::string body = generate.chance(10) ? "NULL" : escapeLiteral(generate.text(large ? 200000 : 60));
    const std::string raw = generate.chance(10) ? "NULL" : byteaLiteral(generate.bytes(large ? 100000 : 40));
    out.push_back("INSERT INTO values_kept (id, body, raw, w) VALUES (" + std::to_string(id) + ", " + body + ", " + raw +
                  ", " + escapeLiteral(generate.text(20)) + ")");
  }
  relations = {"app.t", "public.t", "values_kept", "seen"};  // the last two where the reading made them
  return out;
}

class ServerRoundTripPostgresGenerated : public PostgresRoundTrip {
 protected:
  // A database of the test's own in `reading`, set on it or on the role in it.
  ConnectionConfig inReading(const std::string& tag, const GeneratedReading& reading) {
    if (!reading.onRole) return freshDatabase(tag, reading.settings());
    ConnectionConfig config = freshDatabase(tag, {});
    Session admin = open(orvel::testing::testPostgresConfig("admin"));
    for (const auto& setting : reading.settings())
      exec(admin, "ALTER ROLE CURRENT_USER IN DATABASE " + config.database.value_or("") + " SET " + setting);
    return config;
  }
};

}  // namespace

TEST_F(ServerRoundTripPostgresGenerated, GeneratedDatabasesComeBackWhateverTheReadings) {
  const std::uint64_t seed = environmentNumber("DIZUVAD_RANDOM_SEED", 8924);
  const std::uint64_t trials = environmentNumber("DIZUVAD_RANDOM_TRIALS", 3);
  std::uint64_t clean = 0;
  for (std::uint64_t trial = 0; trial < trials; ++trial) {
    Generator generate(seed * 1000003 + trial);
    const GeneratedReading made = generate.reading(), backedUp = generate.reading(), restored = generate.reading();
    std::vector<std::string> relations;
    const auto statements = generatedDatabase(generate, relations);
    std::ostringstream name;
    name << "seed " << seed << ", database " << trial << ": made in " << made.describe() << "; backed up in "
         << backedUp.describe() << "; restored in " << restored.describe();
    SCOPED_TRACE(name.str());
    const std::string tag = "_g" + std::to_string(trial);
    try {

      ConnectionConfig source = inReading(tag, made);
      Session from = open(source);
      for (const auto& statement : statements) exec(from, statement);
      const std::string schema =
          text(rows(from, "SELECT relnamespace::regnamespace::text FROM pg_class WHERE relname = 'values_kept'").at(0), 0);
      for (auto& relation : relations)
        if (relation.find('.') == std::string::npos) relation = schema + "." + relation;
      // The backup's session reads otherwise than the one that made the objects.
      Session backup = open(source);
      exec(backup, "SET search_path = " + backedUp.searchPath);
      exec(backup, std::string("SET standard_conforming_strings = ") + (backedUp.standardStrings ? "on" : "off"));
      const std::string dumpBefore = dump(source);
      const auto rowsBefore = everyRow(from, relations);
      const auto file = dir / ("generated" + std::to_string(trial) + ".sql");
      BackupService::backupSQL(backup, std::nullopt, {true, true, 1 + static_cast<long long>(generate.below(5))}, file);

      ConnectionConfig target = inReading(tag + "r", restored);
      Session into = open(target);
      const auto result = BackupService::restoreSQL(into, file, false);
      std::string failures;
      for (const auto& failure : result.failures)
        failures += failure.statement.substr(0, 300) + "\n  -> " + failure.message + "\n";
      const bool restoredAlike =
          result.failures.empty() && dump(target) == dumpBefore && everyRow(into, relations) == rowsBefore;
      EXPECT_TRUE(result.failures.empty()) << failures;
      EXPECT_EQ(dump(target), dumpBefore);
      EXPECT_EQ(everyRow(into, relations), rowsBefore);

      ConnectionConfig replayed = inReading(tag + "p", restored);
      psqlReplay(replayed, file);
      Session again = open(replayed);
      const bool replayedAlike = dump(replayed) == dumpBefore && everyRow(again, relations) == rowsBefore;
      EXPECT_TRUE(replayedAlike) << "the psql replay differs";
      if (restoredAlike && replayedAlike) {
        ++clean;
      } else {
        std::string statementsText;
        for (const auto& statement : statements) statementsText += statement.substr(0, 400) + ";\n";
        ADD_FAILURE() << "the database made by:\n" << statementsText;
      }
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
    // Each database's sessions and databases go before the next is made.
    manager.closeAll();
    for (auto cleanup = cleanups.rbegin(); cleanup != cleanups.rend(); ++cleanup) (*cleanup)();
    cleanups.clear();
  }
  std::cout << "[ generated ] seed " << seed << ": " << clean << " of " << trials
            << " generated databases came back alike\n";
}
