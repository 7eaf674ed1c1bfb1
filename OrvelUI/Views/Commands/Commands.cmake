# The window's commands: the menu bar with its rebindable shortcuts, the command palette
# and the go-to sheet. Paths are relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/Commands/CommandPaletteView.cpp
  Views/Commands/QuickOpenView.cpp
  Views/Commands/SearchSheet.cpp
  Views/Commands/ShortcutKeys.cpp
  Views/Commands/WorkspaceCommands.cpp
)
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/WorkspaceCommandsTests.cpp
  Views/tests/CommandSheetsTests.cpp
)
