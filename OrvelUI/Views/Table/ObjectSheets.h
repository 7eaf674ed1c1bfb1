#pragma once
// Two read-only sheets over one schema object: its DDL (with a copy button) and a
// table's statistics. Each asks its loader once when it opens and shows the answer, or
// its empty-state text when the loader has none.
#include <functional>
#include <optional>
#include <string>

#include <QDialog>

#include "OrvelDriverKit/SchemaModel.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace orvel {

class DDLSheet : public QDialog {
  Q_OBJECT

 public:
  using Loader = std::function<void(std::function<void(std::optional<std::string>)>)>;
  DDLSheet(SchemaObject object, Loader load, QWidget* parent = nullptr);

  QString text() const;
  bool isLoading() const { return loading_; }
  void copy();

 private:
  QPlainTextEdit* text_;
  QPushButton* copyButton_;
  bool loading_ = true;
};

class TableStatsSheet : public QDialog {
  Q_OBJECT

 public:
  using Loader = std::function<void(std::function<void(std::optional<TableStats>)>)>;
  TableStatsSheet(SchemaObject object, Loader load, QWidget* parent = nullptr);

  QString text() const;
  bool isLoading() const { return loading_; }
  // The figures as the sheet lists them, one a line.
  static QString figures(const TableStats& stats);

 private:
  QLabel* text_;
  bool loading_ = true;
};

}  // namespace orvel
