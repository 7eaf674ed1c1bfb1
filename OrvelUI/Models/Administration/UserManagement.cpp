/*
 * Shapes what the user panels show: a user-list result becomes display rows, and the designers get
 * their choices and preview texts. Nothing here talks to a server, and the one thing kept between
 * calls is a constant role list. The create-user preview masks its password through
 * maskedPassword, while previewText joins statements exactly as it is given them.
 */
#include "OrvelUI/Models/Administration/UserManagement.h"

#include <algorithm>

namespace orvel::userManagement {
namespace {

// The sizes are compared first because the three-iterator std::equal reads as many characters of b
// as a holds. Characters are taken as unsigned char since std::tolower is undefined for other
// negative values.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

std::string maskedPassword(const std::string& password) {
  return password.empty() ? std::string() : std::string("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
}

std::vector<UserListRow> rows(const ResultBuffer& buffer) {
  auto index = [&](const char* name) -> std::optional<std::size_t> {
    const auto& columns = buffer.columns();
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (sameIgnoringCase(columns[i].name, name)) return i;
    return std::nullopt;
  };
  // Each column is looked up once, before the rows are walked; an absent one stays nullopt, which
  // cell turns into "" for every row.
  auto user = index("user"), host = index("host"), superuser = index("superuser"), canLogin = index("can_login");
  auto cell = [](const auto& row, const std::optional<std::size_t>& at) {
    if (!at || *at >= row.size()) return std::string();
    return row[*at].displayString().value_or("");
  };
  // The two flags read the same on every engine: MariaDB's comparisons give 1 and 0, and
  // SQL Server's bits the same, where PostgreSQL gives true and false.
  auto flag = [&](const auto& row, const std::optional<std::size_t>& at) {
    // Text other than 1 or 0 passes through unchanged, so a missing or null flag stays empty
    // instead of turning into "false".
    std::string text = cell(row, at);
    if (text == "1") return std::string("true");
    if (text == "0") return std::string("false");
    return text;
  };
  std::vector<UserListRow> out;
  out.reserve(buffer.rowCount());
  for (const auto& row : buffer.rows())
    out.push_back({cell(row, user), cell(row, host), flag(row, superuser), flag(row, canLogin)});
  return out;
}

std::vector<std::string> privileges(DriverID driver) {
  switch (driver) {
    // A grant on a whole database: the privileges PostgreSQL accepts at that level.
    case DriverID::postgres: return {"CONNECT", "CREATE", "TEMPORARY", "ALL PRIVILEGES"};
    // The statement adds the login to a fixed server role.
    case DriverID::sqlserver: return {"sysadmin", "dbcreator", "securityadmin", "processadmin", "bulkadmin"};
    default: return {"SELECT", "INSERT", "UPDATE", "DELETE", "ALL PRIVILEGES", "CREATE"};
  }
}

std::string previewText(const std::vector<std::string>& statements) {
  std::string text;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (i > 0) text += ";\n";
    text += statements[i];
  }
  if (!statements.empty()) text += ";";
  return text;
}

bool isSystemAccount(DriverID driver, const std::string& user) {
  if (driver == DriverID::mysql)
    return user == "mariadb.sys" || user == "mysql.sys" || user == "mysql.session" || user == "mysql.infoschema";
  return false;
}

std::string dataSourceCommandPreview(const std::string& username, const std::string& password,
                                     const std::vector<std::string>& roles) {
  std::string list;
  for (std::size_t i = 0; i < roles.size(); ++i) list += (i > 0 ? ", \"" : "\"") + roles[i] + "\"";
  return "db.createUser({user: \"" + username + "\", pwd: \"" + maskedPassword(password) + "\", roles: [" + list +
         "]})";
}

const std::vector<std::string>& dataSourceRoles() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid.
  static const std::vector<std::string> roles{"read", "readWrite", "dbAdmin", "userAdmin", "dbOwner"};
  return roles;
}

}  // namespace orvel::userManagement
