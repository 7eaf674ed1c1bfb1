#pragma once
// The go-to sheet: a search field over the window's schema objects and collections, a
// keyboard-driven list with icons, and the choice. The window decides what a choice opens
// and closes the sheet.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrvelUI/Models/QuickOpenItem.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace orvel {

class QuickOpenView : public QDialog {
  Q_OBJECT

 public:
  // The lists are read afresh for every drawing and key, so a schema refresh shows at once.
  struct Candidates {
    std::function<std::vector<SchemaObject>()> objects;
    std::function<std::vector<CollectionRef>()> collections;
  };
  QuickOpenView(Candidates candidates, std::function<void(const QuickOpenItem&)> onSelect, QWidget* parent = nullptr);

  void setOnSelect(std::function<void(const QuickOpenItem&)> onSelect) { onSelect_ = std::move(onSelect); }
  std::vector<QuickOpenItem> filtered() const;
  std::optional<std::string> selectedID() const { return selectedID_; }
  void redraw();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void moveHighlight(int step);
  void choose();
  void select(const QuickOpenItem& item);

  Candidates candidates_;
  std::function<void(const QuickOpenItem&)> onSelect_;
  std::optional<std::string> selectedID_;
  bool chosen_ = false;
  QLineEdit* search_;
  QListWidget* list_;
  QLabel* noMatches_;
};

}  // namespace orvel
