# The sidebar. Paths are relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/Sidebar/WorkspaceSidebarStandIn.cpp
)
