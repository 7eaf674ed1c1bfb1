#pragma once
// The form that creates a database user: the create-user statement and one statement per
// grant, all texts from the session's dialect (an engine without user management yields
// none). The create-user statement carries the password and never goes to the history.
#include <cstdint>
#include <string>
#include <vector>

#include "OrvelCore/Session.h"
#include "OrvelDriverKit/SQLDialect.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

struct UserGrantDesign {
  Uuid id = Uuid::random();
  std::string privilege;  // or a role, on engines that grant by role
  std::string database;
  bool operator==(const UserGrantDesign&) const = default;
};

struct UserDesign {
  std::string username;
  std::string password;
  std::string host;  // blank: the engine's default
  std::vector<UserGrantDesign> grants;

  bool isValid() const;
  std::vector<std::string> statements(const SQLDialect& dialect) const;
  // Returns the number of design statements run; throws the failing statement's error.
  std::int64_t apply(const Session& session) const;

  bool operator==(const UserDesign&) const = default;

 private:
  std::optional<std::string> createStatement(const SQLDialect& dialect) const;
  std::vector<std::string> grantStatements(const SQLDialect& dialect) const;
  std::optional<std::string> hostArgument() const;
};

}  // namespace orvel
