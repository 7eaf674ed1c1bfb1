// Server administration and backups: the process and user lists, ending a session,
// dropping and creating users, and the backups folder of the connection.
#include "OrvelPlatform/AppPaths.h"
#include "OrvelCore/QueryService.h"
#include "OrvelPlatform/Error.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/CivilTime.h"
#include "OrvelUI/Models/Administration/DataSourceBackupService.h"
#include "OrvelUI/Models/Workspace/WorkspaceAdministration.h"
#include "OrvelUI/Models/Workspace/WorkspaceConnection.h"

#include <fmt/format.h>

namespace orvel {
namespace {

// Runs one statement to its end off the main actor; the failure's text, none on success.
std::optional<std::string> runToEnd(const std::string& sql, const Session& session) {
  auto stream = QueryService::execute(sql, session, std::nullopt, true, false);
  try {
    while (stream.next()) {
    }
  } catch (const DriverError& e) {
    return e.description();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

std::string trimmedOfWhitespace(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n\f\v") - begin + 1);
}

// The documents restored, counted collection by collection: a backup of several
// collections may fill only some of them.
std::string restoreSummary(const DataSourceBackupService::RestoreResult& result) {
  std::string status = fmt::format("Restored {} document(s)", result.documents);
  std::string separator = ": ";
  for (const auto& collection : result.perCollection) {
    status += separator + fmt::format("{} into \"{}\"", collection.documents, collection.name);
    if (collection.refused > 0) status += fmt::format(" ({} refused)", collection.refused);
    separator = ", ";
  }
  status += ".";
  if (result.indexes > 0) status += fmt::format(" Rebuilt {} index(es).", result.indexes);
  if (result.refused > 0) status += fmt::format(" {} refused: {}", result.refused, result.firstRefusal.value_or(""));
  return status;
}

}  // namespace

WorkspaceAdministration::WorkspaceAdministration(WorkspaceContext& context, WorkspaceConnection& connection)
    : context_(context), connection_(connection) {}

std::optional<std::string> WorkspaceAdministration::userManagementInfoMessage() const {
  if (connection_.session() && connection_.session()->capabilities.userManagement &&
      !connection_.session()->dialect->listUsersSQL()) {
    return "Access to this table is managed via AWS IAM \u2014 manage users and permissions in the AWS Console.";
  }
  if (connection_.dataSourceSession() && connection_.dataSourceSession()->capabilities.userManagementInfo) {
    return "This connection authenticates with an API key \u2014 there is no separate database user system to manage.";
  }
  return std::nullopt;
}

void WorkspaceAdministration::loadProcessList(const std::shared_ptr<ResultBuffer>& buffer) {
  if (!connection_.session()) return;
  auto sql = connection_.session()->dialect->processListSQL();
  if (!sql) return;
  buffer->consume(QueryService::execute(*sql, *connection_.session(), std::nullopt, true, false));
}

void WorkspaceAdministration::loadUsers(const std::shared_ptr<ResultBuffer>& buffer) {
  if (!connection_.session()) return;
  auto sql = connection_.session()->dialect->listUsersSQL();
  if (!sql) return;
  buffer->consume(QueryService::execute(*sql, *connection_.session(), std::nullopt, true, false));
}

void WorkspaceAdministration::killSession(const std::string& id, TextDone done) {
  std::optional<std::string> sql;
  if (connection_.session()) sql = connection_.session()->dialect->killSessionSQL(id);
  if (!sql) return done(std::string("Cannot terminate this session"));
  auto session = *connection_.session();
  context_.offMain([sql, session, done]() -> std::function<void()> {
    auto failure = runToEnd(*sql, session);
    return [failure, done] { done(failure); };
  });
}

void WorkspaceAdministration::dropUser(const std::string& username, const std::optional<std::string>& host,
                                       TextDone done) {
  std::optional<std::string> sql;
  if (connection_.session()) sql = connection_.session()->dialect->dropUserSQL(username, host);
  if (!sql) return done(std::string("Cannot drop this user"));
  auto session = *connection_.session();
  context_.offMain([sql, session, done]() -> std::function<void()> {
    auto failure = runToEnd(*sql, session);
    return [failure, done] { done(failure); };
  });
}

std::vector<std::string> WorkspaceAdministration::userDesignPreview(const UserDesign& design) const {
  if (!connection_.session()) return {};
  UserDesign masked = design;
  if (!trimmedOfWhitespace(masked.password).empty())
    masked.password = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  return masked.statements(*connection_.session()->dialect);
}

void WorkspaceAdministration::applyUserDesign(const UserDesign& design, TextDone done) {
  if (!connection_.session()) return done(std::string("No connection"));
  auto session = *connection_.session();
  context_.offMain([design, session, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      design.apply(session);
    } catch (const DriverError& e) {
      failure = e.description();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    return [failure, done] { done(failure); };
  });
}

std::string WorkspaceAdministration::backupKey() const {
  if (connection_.session() && connection_.session()->profileID)
    return connection_.session()->profileID->uppercaseString();
  if (connection_.dataSourceSession() && connection_.dataSourceSession()->profileID)
    return connection_.dataSourceSession()->profileID->uppercaseString();
  if (connection_.session()) return connection_.session()->config.name;
  if (connection_.dataSourceSession()) return connection_.dataSourceSession()->displayName;
  return "default";
}

std::filesystem::path WorkspaceAdministration::backupDirectory() const { return BackupsFolder::directory(backupKey()); }

void WorkspaceAdministration::refreshBackups(Done done) {
  auto folder = backupDirectory();
  context_.offMain([this, folder, done]() -> std::function<void()> {
    auto found = BackupsFolder::list(folder);
    return [this, found, done] {
      setOnChange(backupFiles_, found, WorkspaceProperty::backupFiles);
      if (done) done();
    };
  });
}

void WorkspaceAdministration::deleteBackup(const BackupFile& backup, Done done) {
  std::error_code ignored;
  if (BackupsFolder::holds(backupDirectory(), backup.url)) std::filesystem::remove_all(backup.url, ignored);
  refreshBackups(std::move(done));
}

namespace {

// Hands each progress report of the working thread to the main actor on its own.
BackupService::Progress reporter(const std::shared_ptr<BackupProgress>& progress) {
  if (!progress) return {};
  return [progress](std::int64_t done, std::int64_t total, const std::string& label) {
    MainActor::post([progress, done, total, label] { progress->update(done, total, label); });
  };
}

std::string nowText() {
  auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  auto text = civil::iso8601Milliseconds(now.time_since_epoch().count());
  return text.substr(0, 19) + "Z";  // whole seconds
}

}  // namespace

bool WorkspaceAdministration::holdsBackupNamed(const std::string& name) const {
  const auto entry = BackupsFolder::entryName(name);
  if (entry.empty()) return false;
  std::error_code error;
  return std::filesystem::exists(backupPath(entry, connection_.session().has_value()), error);
}

std::filesystem::path WorkspaceAdministration::backupPath(const std::string& entry, bool sql) const {
  return backupDirectory() / (sql ? entry + ".sql" : entry);
}

void WorkspaceAdministration::createSQLBackup(const std::string& name, const std::vector<SchemaObject>& objects,
                                         const BackupService::SQLBackupOptions& options,
                                         std::shared_ptr<BackupProgress> progress, Handler<BackupOutcome> done) {
  if (!connection_.session()) return done({std::string("No connection"), {}});
  auto entry = BackupsFolder::entryName(name);
  if (entry.empty()) return done({std::string("Choose another name for the backup"), {}});
  auto file = backupPath(entry, true);
  auto session = *connection_.session();
  auto report = reporter(progress);
  const auto stop = progress ? progress->stopToken() : std::stop_token();
  context_.offMain([session, objects, options, file, report, stop, done]() -> std::function<void()> {
    BackupOutcome outcome;
    // A partial file left by an earlier backup of this name is not this one's.
    const auto partial = BackupService::partialFile(file);
    auto written = [&partial] {
      std::error_code error;
      const auto time = std::filesystem::last_write_time(partial, error);
      return error ? std::optional<std::filesystem::file_time_type>() : time;
    };
    const auto before = written();
    try {
      outcome.leftOut = BackupService::backupSQL(session, objects, options, file, report, stop).leftOut;
      paths::tightenPrivateTree(file);
    } catch (...) {
      const auto after = written();
      outcome.failure =
          !stop.stop_requested() ? errorDescription(std::current_exception())
          : after && after != before
              ? std::string("The backup was stopped; what it had written is kept as an incomplete file.")
              : std::string("The backup was stopped before it wrote anything; no file was made.");
    }
    return [outcome, done] { done(outcome); };
  });
}

void WorkspaceAdministration::createDataSourceBackup(const std::string& name,
                                                     const std::vector<std::string>& collections,
                                                     std::shared_ptr<BackupProgress> progress, TextDone done) {
  if (!connection_.dataSourceSession()) return done(std::string("No connection"));
  auto entry = BackupsFolder::entryName(name);
  if (entry.empty()) return done(std::string("Choose another name for the backup"));
  auto folder = backupPath(entry, false);
  auto session = *connection_.dataSourceSession();
  auto report = reporter(progress);
  auto createdAt = nowText();
  context_.offMain([session, collections, folder, createdAt, report, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      DataSourceBackupService::backup(session, collections, folder, createdAt, report);
      paths::tightenPrivateTree(folder);
    } catch (...) {
      failure = errorDescription(std::current_exception());
    }
    return [failure, done] { done(failure); };
  });
}

void WorkspaceAdministration::restoreBackup(const BackupFile& backup, std::shared_ptr<BackupProgress> progress,
                                       Handler<RestoreOutcome> done) {
  auto report = reporter(progress);
  auto self = context_.share(this);
  auto finish = [self, done](RestoreOutcome outcome, bool refresh) {
    if (refresh) self->connection_.refreshSchema();
    done(std::move(outcome));
  };
  if (!BackupsFolder::holds(backupDirectory(), backup.url)) {
    return finish({"This backup is not in the connection's backups folder.", {}, false}, false);
  }
  if (connection_.session() && !backup.isBundle) {
    auto session = *connection_.session();
    const auto stop = progress ? progress->stopToken() : std::stop_token();
    context_.offMain([session, backup, report, stop, finish]() -> std::function<void()> {
      RestoreOutcome outcome;
      try {
        auto result = BackupService::restoreSQL(session, backup.url, false, report, stop);
        outcome.status = BackupService::restoreSummary(result);
        outcome.failures = result.failures;
        if (result.stoppedInFlight)  // listed with the failures, though it is none
          outcome.failures.push_back({*result.stoppedInFlight, BackupService::kStoppedInFlightNote});
        outcome.succeeded = true;
      } catch (...) {
        outcome.status = errorDescription(std::current_exception());
      }
      return [outcome, finish] { finish(outcome, outcome.succeeded); };
    });
    return;
  }
  if (connection_.dataSourceSession() && backup.isBundle) {
    auto session = *connection_.dataSourceSession();
    context_.offMain([session, backup, report, finish]() -> std::function<void()> {
      RestoreOutcome outcome;
      try {
        auto result = DataSourceBackupService::restore(session, backup.url, report);
        outcome.status = restoreSummary(result);
        outcome.succeeded = true;
      } catch (...) {
        outcome.status = errorDescription(std::current_exception());
      }
      return [outcome, finish] { finish(outcome, outcome.succeeded); };
    });
    return;
  }
  finish({"This backup doesn't match the current connection type.", {}, false}, true);
}

}  // namespace orvel
