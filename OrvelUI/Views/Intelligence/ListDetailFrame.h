#pragma once
// The frame the graph explorer and the time machine share: a bold title with a Close
// button, then either a notice (nothing to show yet) or a list beside a scrolling detail
// column that the owner refills whenever the selection changes.
#include <QString>
#include <QWidget>
#include <functional>

#include "OrvelUI/Views/Common/SharedLabels.h"

class QListWidget;
class QStackedWidget;
class QVBoxLayout;

namespace orvel {

class ListDetailFrame : public QWidget {
  Q_OBJECT

 public:
  struct Names {
    const char* frame;
    const char* close;
    const char* empty;
    const char* list;
    const char* detail;
  };
  ListDetailFrame(const QString& title, const QString& emptyTitle, const QString& emptyDescription, Names names,
                  std::function<void()> onClose, QWidget* parent = nullptr);

  QListWidget* list() const { return list_; }
  QWidget* detail() const { return detail_; }
  QVBoxLayout* detailLayout() const { return detailLayout_; }
  // The notice instead of the list when there is nothing to list.
  void showEmpty(bool empty);
  // Removes every widget of the detail column, ready to be refilled.
  void clearDetail();

 private:
  QStackedWidget* content_;
  QListWidget* list_;
  QWidget* detail_;
  QVBoxLayout* detailLayout_;
};

}  // namespace orvel
