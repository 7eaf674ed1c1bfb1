# Result grids and cell viewers (Qt Widgets). Paths are relative to OrvelUI/. The target
# that compiles these needs CMAKE_AUTOMOC, QT_NO_KEYWORDS, OrvelCore, OrvelDataSourceKit
# and ${ORVEL_UI_VIEW_LIBRARIES}; the tests bring their own main (a QApplication on the
# offscreen platform) and use OrvelDriverSQLite's dialect.
find_package(Qt6 REQUIRED COMPONENTS Widgets Charts)
set(ORVEL_UI_VIEW_LIBRARIES Qt6::Widgets Qt6::Charts fmt::fmt)

list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/BufferStatusBar.cpp
  Views/CellTarget.cpp
  Views/CellViewerSheet.cpp
  Views/CellViewerTab.cpp
  Views/DataGridView.cpp
  Views/DocumentCellViewerSheet.cpp
  Views/DocumentGridBuffer.cpp
  Views/DocumentGridCell.cpp
  Views/DocumentGridModel.cpp
  Views/DocumentGridView.cpp
  Views/DocumentJSONText.cpp
  Views/ExportPanel.cpp
  Views/FilterBuilderPopover.cpp
  Views/GridCopy.cpp
  Views/GridCopyFormat.cpp
  Views/Localized.cpp
  Views/ProductionBadge.cpp
  Views/ReadOnlyTextView.cpp
  Views/ResultChartData.cpp
  Views/ResultGridModel.cpp
  Views/ResultTableLook.cpp
  Views/ScaledImageView.cpp
  Views/VisualizeResultView.cpp
)
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/ViewsTestMain.cpp
  Views/tests/ViewTestSupport.cpp
  Views/tests/BufferStatusBarTests.cpp
  Views/tests/CellViewerTests.cpp
  Views/tests/DataGridTests.cpp
  Views/tests/DocumentGridTests.cpp
  Views/tests/DocumentViewerTests.cpp
  Views/tests/ExportPanelTests.cpp
  Views/tests/FilterBuilderPopoverTests.cpp
  Views/tests/GridCopyTests.cpp
  Views/tests/ResultChartTests.cpp
)
