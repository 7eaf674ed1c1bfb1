# The views' shared kit, below every feature group: localized texts, theme tokens and
# symbols, shared labels and controls, the production badge, the danger alert, and the
# window context (view state and commands) each part of the window is given. Paths are
# relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/Common/AlertDangerConfirmer.cpp
  Views/Common/Localized.cpp
  Views/Common/ProductionBadge.cpp
  Views/Common/SharedControls.cpp
  Views/Common/SharedLabels.cpp
  Views/Common/ThemeSymbols.cpp
  Views/Common/ThemeTokens.cpp
  Views/Common/WorkspaceViewState.cpp
  Views/Common/WindowViewState.cpp
  Views/Common/FileDialogs.cpp
  Views/Common/FlowLayout.cpp
  Views/Common/LineLimitedLabel.cpp
  Views/Common/ScreenFit.cpp
)
