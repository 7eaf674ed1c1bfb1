#pragma once
// The results panel under a query tab's editor: a bar with the "Results" caption, the
// host's result tabs in a sideways-scrolling strip, a grip, the host's header actions and
// a collapse button; under it, while expanded, either the "No results yet" empty state
// or the host's content. The host owns the collapsed flag and decides the rest. The strip
// keeps its tabs whole (up to a width beyond which it scrolls): the header actions give
// way first, to a second row when the bar is too narrow for one. While the strip cannot
// show all its tabs, a button beside it lists them all, so a tab scrolled out of view
// stays one click away.
#include <functional>

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace orvel {

class QueryResultContainerView : public QWidget {
  Q_OBJECT
 public:
  explicit QueryResultContainerView(QWidget* parent = nullptr);

  void setEmpty(bool isEmpty);
  void setCollapsed(bool isCollapsed);
  bool isCollapsed() const { return collapsed_; }
  bool isEmpty() const { return empty_; }
  // Called with the new value when the collapse button is pressed.
  std::function<void(bool)> onCollapsedChange;

  // The host fills these.
  QHBoxLayout* tabs() const { return tabs_; }
  QHBoxLayout* headerActions() const { return headerActions_; }
  // The chosen tab is scrolled into the strip's view, now and whenever the strip narrows.
  void showTab(QWidget* tab);
  // Replaces the content; the one shown before is deleted.
  void setContent(QWidget* content);
  // Takes the content out without deleting it; the caller owns it from then on.
  QWidget* takeContent();
  QWidget* content() const { return content_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void placeHeaderActions();
  void fillOverflowMenu();

  bool empty_ = true;
  bool collapsed_ = false;
  QWidget* bar_;
  QWidget* caption_;
  QWidget* grip_;
  QHBoxLayout* firstRow_;
  QHBoxLayout* secondRow_;
  QHBoxLayout* tabs_;
  QScrollArea* strip_;
  QWidget* tabsBox_;
  QToolButton* overflow_;
  QWidget* headerActionsBox_;
  QHBoxLayout* headerActions_;
  QToolButton* collapse_;
  QWidget* divider_;
  QStackedWidget* body_;
  QWidget* emptyState_;
  QWidget* contentSlot_;
  QWidget* content_ = nullptr;
  QPointer<QWidget> shownTab_;
};

}  // namespace orvel
