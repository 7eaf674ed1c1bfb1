# The sidebar: the frame with its two tabs, the connection list and the object tree.
# Paths are relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/Sidebar/WorkspaceSidebar.cpp
  Views/Sidebar/ConnectionListView.cpp
  Views/Sidebar/ObjectTreeView.cpp
)
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/SidebarTests.cpp
)
