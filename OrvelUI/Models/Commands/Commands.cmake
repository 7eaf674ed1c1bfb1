# The models of the menus and commands: the window's menu actions record, the command
# palette's catalogue, quick open and the rebindable shortcuts. Paths are
# relative to OrvelUI/.
list(APPEND ORVEL_UI_MODEL_SOURCES
  Models/Commands/CommandPaletteEntries.cpp
  Models/Commands/QuickOpenItem.cpp
  Models/Commands/ShortcutStore.cpp
)
list(APPEND ORVEL_UI_MODEL_TESTS
  Models/tests/Commands/CommandModelTests.cpp
)
