# Administration: the backup manager and the two backup sheets, the user lists and user
# designers of SQL engines and document stores, and the users information panel. Paths
# are relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/Administration/AdministrationTools.cpp
  Views/Administration/BackupManagerView.cpp
  Views/Administration/BackupProgressRow.cpp
  Views/Administration/BackupSheet.cpp
  Views/Administration/DataSourceUserDesignerSheet.cpp
  Views/Administration/DataSourceUserManagementView.cpp
  Views/Administration/UserDesignerSheet.cpp
  Views/Administration/UserManagementInfoView.cpp
  Views/Administration/UserListLayout.cpp
  Views/Administration/UserManagementView.cpp
)
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/AdministrationViewTests.cpp
)
