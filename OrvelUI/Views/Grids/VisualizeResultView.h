#pragma once
// The sheet that draws one SQL result as a bar or line chart of a category column (X, as
// text) against a numeric column (Y). It runs nothing and stores nothing.
#include <functional>
#include <vector>

#include <QDialog>

#include "OrvelDriverKit/ResultEvent.h"
#include "OrvelUI/Views/Grids/ResultChartData.h"

class QButtonGroup;
class QChart;
class QChartView;
class QComboBox;
class QStackedWidget;

namespace orvel {

class VisualizeResultView : public QDialog {
  Q_OBJECT

 public:
  VisualizeResultView(std::vector<ColumnMeta> columns, std::vector<Row> rows, std::function<void()> onClose,
                      QWidget* parent = nullptr);

  int xColumn() const { return xColumn_; }
  int yColumn() const { return yColumn_; }
  ChartKind kind() const { return kind_; }
  void setXColumn(int column);
  void setYColumn(int column);
  void setKind(ChartKind kind);
  // The chart as drawn now; none while an empty state shows.
  QChart* chart() const;
  // The title of the empty state that shows, or empty text while the chart shows.
  QString emptyStateTitle() const;

 private:
  void redraw();

  std::vector<ColumnMeta> columns_;
  std::vector<Row> rows_;
  std::function<void()> onClose_;
  int xColumn_ = 0;
  int yColumn_ = 0;
  ChartKind kind_ = ChartKind::bar;

  QComboBox* xPicker_ = nullptr;
  QComboBox* yPicker_ = nullptr;
  QButtonGroup* kindPicker_ = nullptr;
  QStackedWidget* area_ = nullptr;
  QChartView* chartView_ = nullptr;
  QWidget* noNumbers_ = nullptr;
  QWidget* notEnoughData_ = nullptr;
};

}  // namespace orvel
