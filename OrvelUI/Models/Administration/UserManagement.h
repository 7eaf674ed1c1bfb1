#pragma once
// The plain parts of the user panels: the rows of a SQL engine's user list, the
// privileges each engine accepts for a database grant, the preview texts of the two
// user designers (the password always masked), and the accounts that are the engine's
// own and are never dropped.
#include <string>
#include <vector>

#include "OrvelCore/ResultBuffer.h"
#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel {

struct UserListRow {
  std::string user;
  std::string host;
  std::string superuser;
  std::string canLogin;
  bool operator==(const UserListRow&) const = default;
};

namespace userManagement {

// Eight bullets stand for any password that is not empty.
std::string maskedPassword(const std::string& password);

// One row per result row, read by the column names "user", "host", "superuser" and
// "can_login" (any letter case; the first match); a missing column or a null reads "".
std::vector<UserListRow> rows(const ResultBuffer& buffer);

// What a grant row offers, by engine: the privileges a database grant takes there (for
// SQL Server, the server roles its grant statement adds the user to).
std::vector<std::string> privileges(DriverID driver);

// The statements joined by ";\n", with one ";" after the last; "" for none.
std::string previewText(const std::vector<std::string>& statements);

// Accounts the engine keeps for itself: listed as such and never dropped.
bool isSystemAccount(DriverID driver, const std::string& user);

// The document-store create-user command as the shell writes it, password masked.
std::string dataSourceCommandPreview(const std::string& username, const std::string& password,
                                     const std::vector<std::string>& roles);
// The roles a document-store user can be given, in the order they are offered.
const std::vector<std::string>& dataSourceRoles();

}  // namespace userManagement
}  // namespace orvel
