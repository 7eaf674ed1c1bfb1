#pragma once
// The floating completion list of a code editor: a frameless window that never takes
// the keyboard focus, opened under the word being typed. It neither filters nor orders
// the items; the owner decides when to show and hide it and inserts the accepted item.
#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QRect>

#include "OrvelUI/Models/Editor/CompletionPopupModel.h"

class QFrame;

namespace orvel {

class CompletionListView;

class CompletionPopupController : public QObject {
  Q_OBJECT
 public:
  static constexpr int width = 360;         // at least
  static constexpr int maximumWidth = 640;  // a longer name is cut at its end
  static constexpr int visibleRows = 8;

  explicit CompletionPopupController(QObject* parent = nullptr);
  ~CompletionPopupController() override;

  // Fills the list (highlight on the first row), sizes it to at most eight rows and puts
  // its top-left corner 3 points under the bottom-left of `below` (screen coordinates).
  void show(std::vector<CompletionItem> items, std::string query, const QRect& below);
  void moveSelection(int step);
  // Hands the highlighted item to onAccept and hides; false when there is none.
  bool acceptSelected();
  bool isVisible() const;
  void hide();

  const CompletionPopupModel& model() const { return model_; }
  QFrame* panel() const { return panel_; }
  CompletionListView* list() const { return list_; }

  std::function<void(const CompletionItem&)> onAccept;

 private:
  CompletionPopupModel model_;
  QFrame* panel_;
  CompletionListView* list_;
};

}  // namespace orvel
