#include "OrvelCore/UserDesign.h"

#include "OrvelCore/EditingText.h"
#include "OrvelCore/GeneratedStatements.h"
#include "OrvelDriverKit/DriverError.h"
#include "OrvelPlatform/Error.h"

namespace orvel {

bool UserDesign::isValid() const {
  if (editing::isBlank(username) || password.empty()) return false;
  for (const auto& grant : grants)
    if (editing::isBlank(grant.privilege) || editing::isBlank(grant.database)) return false;
  return true;
}

std::optional<std::string> UserDesign::hostArgument() const {
  if (editing::isBlank(host)) return std::nullopt;
  return host;
}

std::optional<std::string> UserDesign::createStatement(const SQLDialect& dialect) const {
  return dialect.createUserSQL(username, password, hostArgument());
}

std::vector<std::string> UserDesign::grantStatements(const SQLDialect& dialect) const {
  std::vector<std::string> out;
  for (const auto& grant : grants) {
    // A row not filled in yet grants nothing (the preview shows no statement for it).
    if (editing::isBlank(grant.privilege) || editing::isBlank(grant.database)) continue;
    if (auto sql = dialect.grantSQL(grant.privilege, grant.database, username, hostArgument())) out.push_back(*sql);
  }
  return out;
}

std::vector<std::string> UserDesign::statements(const SQLDialect& dialect) const {
  std::vector<std::string> out;
  if (auto create = createStatement(dialect)) out.push_back(*create);
  for (auto& grant : grantStatements(dialect)) out.push_back(std::move(grant));
  return out;
}

std::int64_t UserDesign::apply(const Session& session) const {
  auto create = createStatement(*session.dialect);
  auto grants = grantStatements(*session.dialect);
  // The create statement carries the password: it never goes to the history.
  if (session.config.driver != DriverID::mysql) {
    std::vector<GeneratedStatement> run;
    if (create) run.push_back({*create, false});
    for (auto& grant : grants) run.push_back({std::move(grant), true});
    return GeneratedStatements::runAll(run, session, true);
  }
  // MySQL and MariaDB commit CREATE USER and GRANT by themselves: no transaction can take
  // them back, so a failing grant says what already exists.
  std::int64_t ran = 0;
  if (create) {
    GeneratedStatements::run(*create, session, false, true);
    ++ran;
  }
  for (std::size_t i = 0; i < grants.size(); ++i) {
    try {
      GeneratedStatements::run(grants[i], session, true, true);
      ++ran;
    } catch (...) {
      const auto& grant = this->grants[i];
      throw DriverError::queryFailed("The user " + username + " was created, but granting " + grant.privilege +
                                     " on " + grant.database + " failed: " +
                                     errorDescription(std::current_exception()));
    }
  }
  return ran;
}

}  // namespace orvel
