# The models of the administration tools: backups (progress, the sheet, the folder of a
# connection's backups, document, vector and search store backups) and user management. Paths are
# relative to OrvelUI/.
list(APPEND ORVEL_UI_MODEL_SOURCES
  Models/Administration/BackupProgress.cpp
  Models/Administration/BackupSheetState.cpp
  Models/Administration/BackupsFolder.cpp
  Models/Administration/DataSourceBackupService.cpp
  Models/Administration/UserManagement.cpp
)
list(APPEND ORVEL_UI_MODEL_TESTS
  Models/tests/Administration/BackupsTests.cpp
  Models/tests/Administration/DataSourceBackupTests.cpp
  Models/tests/Administration/DataSourceBackupSearchTests.cpp
  Models/tests/Administration/AdministrationTests.cpp
)
