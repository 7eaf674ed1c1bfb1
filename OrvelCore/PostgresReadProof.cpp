#include "OrvelCore/PostgresReadProof.h"

#include "OrvelCore/PostgresReadCatalogue.h"
#include "OrvelDriverKit/SQLDialect.h"
#include "OrvelPlatform/Crypto.h"

namespace orvel::readcheck {

namespace {

// Rows read whole, whatever the names: the verdict searches them as sets.
constexpr const char* kWholeKinds = "('function', 'operator', 'hidden', 'builtin')";

bool readWhole(const std::string& kind) {
  return kind == "function" || kind == "operator" || kind == "hidden" || kind == "builtin";
}

// A name of anything but printable ASCII is kept whatever the names: the server's and
// this client's lower case may differ there, ASCII's never.
bool plainASCII(const std::string& name) {
  for (unsigned char c : name)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

std::string asciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// ARRAY[...] of the names, as text.
std::string nameArray(const std::set<std::string>& names, const SQLDialect& dialect) {
  std::string list;
  for (const auto& name : names) list += (list.empty() ? "" : ", ") + dialect.stringLiteral(name);
  return "ARRAY[" + list + "]::text[]";
}

// Each row as one text: what, name and definition apart by control characters no
// catalogue text holds as such, a definition marked apart from none.
constexpr const char* kRowText =
    "c.kind || chr(31) || coalesce(c.name, '') || chr(31) || coalesce('=' || c.def, '-')";

std::string resolution(const std::set<std::string>& names, const SQLDialect& dialect) {
  return "(SELECT coalesce(pg_catalog.string_agg(n.nspname || '.' || c.relname || ':' || c.relkind::text || ':' || c.oid::text,"
         " ',' ORDER BY n.nspname COLLATE \"C\", c.relname COLLATE \"C\", c.oid), '')"
         " FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
         " WHERE pg_catalog.lower(c.relname) = ANY(" + nameArray(names, dialect) + ")"
         " AND c.relkind IN ('r', 'v', 'm', 'p', 'f')"
         " AND (c.relpersistence <> 't' OR c.relnamespace = pg_catalog.pg_my_temp_schema()))"
         " || '/' || pg_catalog.current_schemas(true)::text";
}

}  // namespace

std::string postgresResolutionQuery(const std::set<std::string>& names, const SQLDialect& dialect) {
  return "SELECT " + resolution(names, dialect);
}

std::string postgresProofQuery(const std::set<std::string>& names, const SQLDialect& dialect) {
  const std::string rows = std::string("SELECT DISTINCT ") + kRowText + " AS r FROM (" + kPostgresCatalogue +
                           "NULL::text), NULL) AS c(kind, name, def)"
                           " WHERE c.kind IN " + kWholeKinds +
                           " OR (c.kind <> 'fingerprint' AND (coalesce(c.name, '') !~ '^[ -~]*$'"
                           " OR pg_catalog.translate(coalesce(c.name, ''), 'ABCDEFGHIJKLMNOPQRSTUVWXYZ',"
                           " 'abcdefghijklmnopqrstuvwxyz') = ANY(" + nameArray(names, dialect) + ")))";
  const std::string digest =
      "(SELECT pg_catalog.encode(pg_catalog.sha256(pg_catalog.convert_to("
      "coalesce(pg_catalog.string_agg(s.r, chr(30) ORDER BY s.r COLLATE \"C\"), ''), 'UTF8')), 'hex') FROM (" + rows +
      ") AS s)";
  return "SELECT " + resolution(names, dialect) + " || '/' || " + digest;
}

std::string postgresDefinitionsDigest(const ReadCatalogue& catalogue, const std::set<std::string>& names) {
  // Ordered and told apart byte by byte, as the server's "C" collation and DISTINCT do.
  std::set<std::string> rows;
  for (const auto& row : catalogue.rows) {
    if (row.kind == "fingerprint") continue;
    if (!readWhole(row.kind) && plainASCII(row.name) && !names.contains(asciiLower(row.name))) continue;
    std::string text = row.kind + '\x1f' + row.name + '\x1f';
    text += row.definition ? "=" + *row.definition : std::string("-");
    rows.insert(std::move(text));
  }
  std::string joined;
  for (const auto& row : rows) {
    if (!joined.empty()) joined += '\x1e';
    joined += row;
  }
  return crypto::hexLower(crypto::sha256(joined));
}

}  // namespace orvel::readcheck
