# Result grids, document grids, cell viewers, charts, the filter popover, the export panel
# and the SQL export options.
# Paths are relative to OrvelUI/.
list(APPEND ORVEL_UI_VIEW_SOURCES
  Views/Grids/AnnouncementPacer.cpp
  Views/Grids/BufferStatusBar.cpp
  Views/Grids/CellImage.cpp
  Views/Grids/CellTarget.cpp
  Views/Grids/CellViewerSheet.cpp
  Views/Grids/CellViewerTab.cpp
  Views/Grids/DataGridView.cpp
  Views/Grids/DigitGlyphs.cpp
  Views/Grids/DocumentCellViewerSheet.cpp
  Views/Grids/DocumentGridBuffer.cpp
  Views/Grids/DocumentGridCell.cpp
  Views/Grids/DocumentGridModel.cpp
  Views/Grids/DocumentGridView.cpp
  Views/Grids/DocumentJSONText.cpp
  Views/Grids/ExportPanel.cpp
  Views/Grids/FilterBuilderPopover.cpp
  Views/Grids/GridCopy.cpp
  Views/Grids/GridCopyJob.cpp
  Views/Grids/GridCopyProgress.cpp
  Views/Grids/GridCopyText.cpp
  Views/Grids/GridCopyFormat.cpp
  Views/Grids/ReadOnlyTextView.cpp
  Views/Grids/ResultChartData.cpp
  Views/Grids/ResultGridModel.cpp
  Views/Grids/ResultTableLook.cpp
  Views/Grids/SQLExportOptionsSheet.cpp
  Views/Grids/ScaledImageView.cpp
  Views/Grids/StagingGridOptions.cpp
  Views/Grids/UniformRowTableView.cpp
  Views/Grids/VisualizeResultView.cpp
)
list(APPEND ORVEL_UI_VIEW_TESTS
  Views/tests/BufferStatusBarTests.cpp
  Views/tests/CellViewerTests.cpp
  Views/tests/DataGridTests.cpp
  Views/tests/DocumentGridTests.cpp
  Views/tests/DocumentViewerTests.cpp
  Views/tests/ExportPanelTests.cpp
  Views/tests/FilterBuilderPopoverTests.cpp
  Views/tests/GridCopyTests.cpp
  Views/tests/LargeGridCopyTests.cpp
  Views/tests/ResultChartTests.cpp
)
