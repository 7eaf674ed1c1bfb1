#include "OrvelUI/Models/Workspace/DestructiveStatementRunner.h"

#include "OrvelCore/DangerGuard.h"
#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/DriverError.h"

namespace orvel {

std::string DestructiveStatementRunner::batchPreview(const std::vector<std::string>& statements) {
  std::string text;
  for (std::size_t i = 0; i < statements.size() && i < 5; ++i) {
    if (i) text += '\n';
    text += statements[i];
  }
  if (statements.size() > 5) text += "\n…";
  return text;
}

std::optional<std::string> DestructiveStatementRunner::run(const std::vector<std::string>& statements,
                                                           const Session& session) {
  if (statements.empty()) return std::nullopt;
  std::vector<PlannedStatement> planned;
  for (const auto& sql : statements) planned.push_back(QueryService::plan(sql, session, QueryService::defaultAutoLimit));
  bool batchConfirmed = false;
  if (statements.size() >= 2 && QueryService::confirmsDataDeletion() && !session.isProduction) {
    std::vector<std::string> deleting;
    for (std::size_t i = 0; i < planned.size(); ++i) {
      if (planned[i].isSoftDataDeletion()) deleting.push_back(statements[i]);
    }
    if (!deleting.empty()) {
      if (auto confirmer = QueryService::dangerConfirmer()) {
        auto level = DangerLevel::confirm(DangerReason::deleteBatch(static_cast<int>(deleting.size())));
        if (!confirmer->confirm(level, batchPreview(deleting))) return std::nullopt;
      }
      batchConfirmed = true;
    }
  }
  for (auto& statement : planned) {
    auto stream = QueryService::execute(std::move(statement), session, true, batchConfirmed);
    try {
      while (stream.next()) {
      }
    } catch (const DriverError& e) {
      if (e.kind() == DriverError::Kind::cancelled) return std::nullopt;
      return e.description();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  }
  return std::nullopt;
}

}  // namespace orvel
