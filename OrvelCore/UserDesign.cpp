#include "OrvelCore/UserDesign.h"

#include "OrvelCore/EditingText.h"
#include "OrvelCore/GeneratedStatements.h"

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
  for (const auto& grant : grants)
    if (auto sql = dialect.grantSQL(grant.privilege, grant.database, username, hostArgument())) out.push_back(*sql);
  return out;
}

std::vector<std::string> UserDesign::statements(const SQLDialect& dialect) const {
  std::vector<std::string> out;
  if (auto create = createStatement(dialect)) out.push_back(*create);
  for (auto& grant : grantStatements(dialect)) out.push_back(std::move(grant));
  return out;
}

std::int64_t UserDesign::apply(const Session& session) const {
  std::vector<GeneratedStatement> run;
  if (auto create = createStatement(*session.dialect)) run.push_back({*create, false});
  for (auto& grant : grantStatements(*session.dialect)) run.push_back({std::move(grant), true});
  return GeneratedStatements::runAll(run, session, true);
}

}  // namespace orvel
