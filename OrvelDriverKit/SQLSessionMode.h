#pragma once
// What a connected server's session settings change in how it reads SQL text: the
// version that MySQL's and MariaDB's versioned comments compare against, the sql_mode
// flags that change quoting, and PostgreSQL's standard_conforming_strings. A setting not
// known (before connecting, or when the server did not say) has no value: the readers of
// SQL then consider every reading it allows.
#include <optional>
#include <string>

namespace orvel {

struct SQLSessionMode {
  // MySQL, MariaDB.
  std::optional<bool> mariaDB;             // the server is MariaDB (else MySQL)
  std::optional<long> serverVersion;       // as versioned comments write it: 10.11.6 is 101106
  std::optional<bool> ansiQuotes;          // sql_mode ANSI_QUOTES: "..." names an object
  std::optional<bool> noBackslashEscapes;  // sql_mode NO_BACKSLASH_ESCAPES: "\" is plain
  std::optional<bool> oracleMode;          // sql_mode ORACLE: another grammar for bodies
  // The character set the server reads this client's text in, or sends results in, where
  // either is not UTF-8 (what the window speaks); empty: both are UTF-8.
  std::optional<std::string> nonUTF8CharacterSet;
  // PostgreSQL: off makes "\" an escape inside '..'.
  std::optional<bool> standardConformingStrings;

  bool operator==(const SQLSessionMode&) const = default;
};

// The version number versioned comments compare against, from a server's version text
// ("10.11.6-MariaDB-0+deb12u1" gives 101106, "8.0.36" 80036); none when it is no version.
std::optional<long> versionCommentNumber(const char* versionText);

}  // namespace orvel
