// Server administration and backups: the process and user lists, ending a session,
// dropping and creating users, and the backups folder of the connection.
#include "OrvelCore/QueryService.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Models/WorkspaceViewModel.h"

namespace orvel {
namespace {

// Runs one statement to its end off the main actor; the failure's text, none on success.
std::optional<std::string> runToEnd(const std::string& sql, const Session& session) {
  // The rows are of no interest; the loop in the try block pulls them so that the statement runs
  // to its end and a late error still surfaces.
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
  // Blank text has no first character to keep and returns here, before the length is computed. For
  // " ab " begin is 1 and the last kept index 2, so the length is 2 - 1 + 1 = 2 and the result
  // "ab".
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n\f\v") - begin + 1);
}

}  // namespace

std::optional<std::string> WorkspaceViewModel::userManagementInfoMessage() const {
  // Explains an absent user list: the session claims user management, yet its dialect has no
  // statement to list users. A dialect that has one falls through to the data source check.
  if (session_ && session_->capabilities.userManagement && !session_->dialect->listUsersSQL()) {
    return "Access to this table is managed via AWS IAM \u2014 manage users and permissions in the AWS Console.";
  }
  if (dataSourceSession_ && dataSourceSession_->capabilities.userManagementInfo) {
    return "This connection authenticates with an API key \u2014 there is no separate database user system to manage.";
  }
  return std::nullopt;
}

void WorkspaceViewModel::loadProcessList(const std::shared_ptr<ResultBuffer>& buffer) {
  if (!session_) return;
  auto sql = session_->dialect->processListSQL();
  // A dialect without such a statement leaves the buffer as it was; the caller gets no error.
  if (!sql) return;
  buffer->consume(QueryService::execute(*sql, *session_, std::nullopt, true, false));
}

void WorkspaceViewModel::loadUsers(const std::shared_ptr<ResultBuffer>& buffer) {
  if (!session_) return;
  auto sql = session_->dialect->listUsersSQL();
  if (!sql) return;
  buffer->consume(QueryService::execute(*sql, *session_, std::nullopt, true, false));
}

// done is called without a check, so it must hold a function. It gets nullopt on success and a
// text on failure. With no session or no statement for it, done runs before this method returns;
// otherwise it runs later, from the closure that the worker hands back.
void WorkspaceViewModel::killSession(const std::string& id, TextDone done) {
  std::optional<std::string> sql;
  if (session_) sql = session_->dialect->killSessionSQL(id);
  if (!sql) return done(std::string("Cannot terminate this session"));
  auto session = *session_;
  offMain([sql, session, done]() -> std::function<void()> {
    auto failure = runToEnd(*sql, session);
    return [failure, done] { done(failure); };
  });
}

void WorkspaceViewModel::dropUser(const std::string& username, const std::optional<std::string>& host, TextDone done) {
  std::optional<std::string> sql;
  if (session_) sql = session_->dialect->dropUserSQL(username, host);
  if (!sql) return done(std::string("Cannot drop this user"));
  // The worker gets its own copy, so it does not read session_ off the main actor, and the
  // statement stays with this session if the model changes to another meanwhile.
  auto session = *session_;
  offMain([sql, session, done]() -> std::function<void()> {
    auto failure = runToEnd(*sql, session);
    return [failure, done] { done(failure); };
  });
}

std::vector<std::string> WorkspaceViewModel::userDesignPreview(const UserDesign& design) const {
  if (!session_) return {};
  UserDesign masked = design;
  // A non-blank password always becomes eight bullets, so the preview does not give away its
  // length. A blank one stays as it is, so the statements still come out as they would for a
  // design without a usable password.
  if (!trimmedOfWhitespace(masked.password).empty()) masked.password = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  return masked.statements(*session_->dialect);
}

void WorkspaceViewModel::applyUserDesign(const UserDesign& design, TextDone done) {
  if (!session_) return done(std::string("No connection"));
  auto session = *session_;
  // The design is copied with its real password; the masking is confined to userDesignPreview.
  offMain([design, session, done]() -> std::function<void()> {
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

// A profile id from either session wins over a name from either, so renaming a profile that has an
// id does not move its folder. Names serve sessions without one, and "default" applies when
// neither session is open.
std::string WorkspaceViewModel::backupKey() const {
  if (session_ && session_->profileID) return session_->profileID->uppercaseString();
  if (dataSourceSession_ && dataSourceSession_->profileID) return dataSourceSession_->profileID->uppercaseString();
  if (session_) return session_->config.name;
  if (dataSourceSession_) return dataSourceSession_->displayName;
  return "default";
}

std::filesystem::path WorkspaceViewModel::backupDirectory() const { return BackupsFolder::directory(backupKey()); }

void WorkspaceViewModel::refreshBackups(Done done) {
  // The folder is settled before the work leaves the main actor, so the listing belongs to the
  // connection open at the time of the call.
  auto folder = backupDirectory();
  offMain([this, folder, done]() -> std::function<void()> {
    auto found = BackupsFolder::list(folder);
    return [this, found, done] {
      setOnChange(backupFiles_, found, WorkspaceProperty::backupFiles);
      if (done) done();
    };
  });
}

void WorkspaceViewModel::deleteBackup(const BackupFile& backup, Done done) {
  std::error_code ignored;
  // The error_code form reports file system errors without throwing. The outcome is dropped, and
  // the listing that follows shows what is really left on disk.
  std::filesystem::remove_all(backup.url, ignored);
  refreshBackups(std::move(done));
}

}  // namespace orvel
