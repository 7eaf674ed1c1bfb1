#pragma once
// Administering the open server: its sessions and users, and the backups of the open
// connection (listing, deleting, writing and restoring them).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/BackupService.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelCore/UserDesign.h"
#include "OrvelUI/Models/Administration/BackupProgress.h"
#include "OrvelUI/Models/Administration/BackupsFolder.h"
#include "OrvelUI/Models/Workspace/WorkspaceContext.h"

namespace orvel {

class WorkspaceConnection;

class WorkspaceAdministration {
 public:
  using Done = WorkspaceContext::Done;
  using TextDone = WorkspaceContext::TextDone;
  template <class T>
  using Handler = WorkspaceContext::Handler<T>;

  WorkspaceAdministration(WorkspaceContext& context, WorkspaceConnection& connection);
  WorkspaceAdministration(const WorkspaceAdministration&) = delete;
  WorkspaceAdministration& operator=(const WorkspaceAdministration&) = delete;

  std::optional<std::string> userManagementInfoMessage() const;
  void loadProcessList(const std::shared_ptr<ResultBuffer>& buffer);
  void loadUsers(const std::shared_ptr<ResultBuffer>& buffer);
  void killSession(const std::string& id, TextDone done);
  void dropUser(const std::string& username, const std::optional<std::string>& host, TextDone done);
  std::vector<std::string> userDesignPreview(const UserDesign& design) const;
  void applyUserDesign(const UserDesign& design, TextDone done);
  std::string backupKey() const;
  std::filesystem::path backupDirectory() const;
  const std::vector<BackupFile>& backupFiles() const { return backupFiles_; }
  void refreshBackups(Done done = nullptr);
  // Removes a backup of this connection's folder (never anything outside it).
  void deleteBackup(const BackupFile& backup, Done done = nullptr);
  // Whether a new backup named `name` would take the place of one in the backups folder:
  // its ".sql" file for an SQL connection, its folder for a data source.
  bool holdsBackupNamed(const std::string& name) const;
  // What a backup came to: the failure's text (none on success) and what it left out,
  // each "<kind> <name>: <why>".
  struct BackupOutcome {
    std::optional<std::string> failure;
    std::vector<std::string> leftOut;
  };
  // Writes `name`.sql of the chosen objects into the backups folder. Progress reports
  // reach `progress` on the main actor, and its stop request stops the backup at the
  // next statement (a failure that says so).
  void createSQLBackup(const std::string& name, const std::vector<SchemaObject>& objects,
                       const BackupService::SQLBackupOptions& options, std::shared_ptr<BackupProgress> progress,
                       Handler<BackupOutcome> done);
  // Writes the backup folder `name` of the chosen collections into the backups folder.
  void createDataSourceBackup(const std::string& name, const std::vector<std::string>& collections,
                              std::shared_ptr<BackupProgress> progress, TextDone done);
  // What a restore came to: the one-line status and, for a SQL backup, the statements
  // that failed with their messages.
  struct RestoreOutcome {
    std::string status;
    std::vector<BackupService::RestoreFailure> failures;
    bool succeeded = false;
  };
  // Restores a ".sql" file on the SQL session or a backup folder on the data-source
  // session (a backup of the other kind is refused with its reason), then re-reads the
  // schema unless the restore failed.
  void restoreBackup(const BackupFile& backup, std::shared_ptr<BackupProgress> progress,
                     Handler<RestoreOutcome> done);

 private:
  // Where the backup `entry` lies: its ".sql" file (`sql`) or its folder.
  std::filesystem::path backupPath(const std::string& entry, bool sql) const;
  template <class T>
  void setOnChange(T& field, T value, WorkspaceProperty property) {
    context_.setOnChange(field, std::move(value), property);
  }

  WorkspaceContext& context_;
  WorkspaceConnection& connection_;
  std::vector<BackupFile> backupFiles_;
};

}  // namespace orvel
