# The models of the sidebar: the object tree's actions, statements and templates. Paths are
# relative to OrvelUI/.
list(APPEND ORVEL_UI_MODEL_SOURCES
  Models/Sidebar/SidebarObjectActions.cpp
)
list(APPEND ORVEL_UI_MODEL_TESTS
  Models/tests/Sidebar/SidebarObjectActionsTests.cpp
)
