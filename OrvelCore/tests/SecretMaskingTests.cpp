/*
 * Runs a table of SQL statements through maskedSecrets and checks the text shown for each: the
 * password literal of an account statement gives way to one fixed mask, and the text around it
 * stays.
 */
#include <gtest/gtest.h>

#include "OrvelCore/SecretMasking.h"

namespace orvel {
namespace {

TEST(SecretMasking, AccountStatementsLoseTheirPasswordAndNothingElse) {
  // The quotes belong to the mask, and its eight bullets tell nothing of the length: 'pw' and
  // 'it''s' come out alike.
  const std::string m = "'\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022'";
  struct Case {
    std::string sql;
    std::string shown;
  };
  const Case cases[] = {
      {"CREATE USER 'ann'@'%' IDENTIFIED BY 'pw'", "CREATE USER 'ann'@'%' IDENTIFIED BY " + m},
      {"create role \"ann\" with login password 'it''s'", "create role \"ann\" with login password " + m},
      {"CREATE LOGIN [ann] WITH PASSWORD = N'p;w'", "CREATE LOGIN [ann] WITH PASSWORD = " + m},
      {"ALTER USER 'a'@'%' IDENTIFIED BY 'x\\'y'", "ALTER USER 'a'@'%' IDENTIFIED BY " + m},
      {"ALTER ROLE r WITH PASSWORD 'a' VALID UNTIL 'infinity'", "ALTER ROLE r WITH PASSWORD " + m +
                                                                    " VALID UNTIL 'infinity'"},
      {"SET PASSWORD FOR 'a'@'%' = PASSWORD('x')", "SET PASSWORD FOR 'a'@'%' = PASSWORD(" + m + ")"},
      // Not account statements: left as typed.
      {"SELECT * FROM users WHERE password = 'x'", "SELECT * FROM users WHERE password = 'x'"},
      {"CREATE TABLE password(x)", "CREATE TABLE password(x)"},
  };
  // A failed case prints its statement, and the rest still run.
  for (const auto& c : cases) EXPECT_EQ(maskedSecrets(c.sql), c.shown) << c.sql;
}

}  // namespace
}  // namespace orvel
