#pragma once
// The modal sheet that shows one result value in full (text, pretty JSON, hex dump,
// image) and, when the owner allows it, hands an edited text back for staging. Turning
// the text into a value of the column's kind is the owner's work.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "OrvelDriverKit/OrvelValue.h"
#include "OrvelUI/Views/Grids/CellViewerTab.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace orvel {

class MonospacedEditor;
class ReadOnlyTextView;
class ScaledImageView;

class CellViewerSheet : public QDialog {
  Q_OBJECT

 public:
  CellViewerSheet(OrvelValue value, std::string columnName, bool editable,
                  std::function<void(const std::string&)> onSave, QWidget* parent = nullptr);

  CellViewerTab tab() const { return tab_; }
  void setTab(CellViewerTab tab);
  // The working text: the value's display text at first, then what the editor holds.
  const std::string& text() const { return text_; }
  // The text the selected tab's pane shows (the image pane shows none).
  QString paneText() const;

 private:
  void stageChange();
  void textEdited();

  OrvelValue value_;
  std::function<void(const std::string&)> onSave_;
  bool editable_;
  CellViewerTab tab_ = CellViewerTab::text;
  std::string text_;

  QButtonGroup* picker_ = nullptr;
  QStackedWidget* panes_;
  MonospacedEditor* editor_ = nullptr;
  ReadOnlyTextView* textView_ = nullptr;
  ReadOnlyTextView* jsonView_;
  ReadOnlyTextView* hexView_;
  ScaledImageView* imageView_;
  QPushButton* stageButton_ = nullptr;
};

}  // namespace orvel
