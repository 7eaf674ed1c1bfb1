# The settings window's panes: general switches and the rebindable shortcuts with the
# local-data reset. Paths are relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/Settings/SettingsPanes.cpp
  Views/Settings/ShortcutSettingsView.cpp
)
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/ShortcutSettingsTests.cpp
)
