/*
 * Builds the panel's conversation history and fills it from the controller's threads. makeHistory
 * creates and wires the widgets that refreshHistory fills, so it has to run first. Opening and
 * deleting hand a row's thread id to the controller and leave the rows as they are; refreshHistory
 * rebuilds them from the controller's list, with each age worded by relativeDate.
 */
#include "OrvelUI/Views/Assistant/AIPanelView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

// The conversation history: the saved conversations of this connection, newest first,
// opened on a double click or Return; hidden until the header's History is on.
QWidget* AIPanelView::makeHistory() {
  history_ = new QWidget(this);
  auto* historyLayout = new QVBoxLayout(history_);
  historyLayout->setContentsMargins(0, 0, 0, 0);
  historyLayout->addWidget(new QLabel(L("Conversation history"), history_));
  streamingBlocked_ = new QLabel(L("The assistant is replying — wait for it to finish to open another conversation."),
                                 history_);
  streamingBlocked_->setObjectName("aiStreamingBlocked");
  streamingBlocked_->setWordWrap(true);
  streamingBlocked_->hide();
  historyLayout->addWidget(streamingBlocked_);
  // start() on a timer already running begins its 2000 ms again, so a second refused try keeps the
  // message up for two seconds from that try.
  streamingBlockedTimer_ = new QTimer(this);
  streamingBlockedTimer_->setSingleShot(true);
  streamingBlockedTimer_->setInterval(2000);
  connect(streamingBlockedTimer_, &QTimer::timeout, streamingBlocked_, &QWidget::hide);
  noThreads_ = new QLabel(L("No saved conversations"), history_);
  noThreads_->setObjectName("aiNoThreads");
  noThreads_->setForegroundRole(QPalette::PlaceholderText);
  noThreads_->setFont(OrvelTheme::Typeface::ui(12, QFont::Normal));
  noThreads_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  noThreads_->setContentsMargins(0, 40, 0, 0);
  noThreads_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  historyLayout->addWidget(noThreads_);
  // The list and what acts on its rows stand in the empty text's place once there is a row.
  threadRows_ = new QWidget(history_);
  auto* rowsLayout = new QVBoxLayout(threadRows_);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  threadList_ = new QListWidget(threadRows_);
  threadList_->setObjectName("aiThreadList");
  rowsLayout->addWidget(threadList_);
  auto* historyButtons = new QHBoxLayout;
  auto* more = new QPushButton(L("Load More"), threadRows_);
  more->setObjectName("aiLoadMoreThreads");
  auto* remove = new QPushButton(L("Delete Conversation"), threadRows_);
  remove->setObjectName("aiDeleteThread");
  historyButtons->addWidget(more);
  historyButtons->addStretch();
  historyButtons->addWidget(remove);
  rowsLayout->addLayout(historyButtons);
  // Hidden while the empty text starts shown, as for a list without threads; refreshHistory later
  // sets both from one test, so one shows and the other does not.
  threadRows_->hide();
  historyLayout->addWidget(threadRows_);
  history_->hide();
  connect(threadList_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    const std::string id = item->data(Qt::UserRole).toString().toStdString();
    auto session = controller_->aiSession();
    const bool current = session && session->currentThreadID() == id;
    // Another conversation cannot open while a reply streams: say so for two seconds.
    if (session && session->isStreaming() && !current) {
      streamingBlocked_->show();
      streamingBlockedTimer_->start();
      return;
    }
    if (!current) controller_->openThread(id);
    // Unchecking the header's button fires its toggled handler, which hides history_; hiding the
    // widget directly would leave the button checked. Activating the current conversation's row
    // comes here too and just closes the history.
    historyToggle_->setChecked(false);
  });
  connect(more, &QPushButton::clicked, this, [this] { controller_->loadMoreThreads(); });
  connect(remove, &QPushButton::clicked, this, [this] {
    auto* item = threadList_->currentItem();
    if (!item) return;
    bool sure = confirmDelete ? confirmDelete(item->text())
                              : QMessageBox::question(this, L("Delete Conversation"),
                                                      L("Delete the conversation \"%@\"? This cannot be undone.",
                                                        item->text())) == QMessageBox::Yes;
    if (sure) controller_->deleteThread(item->data(Qt::UserRole).toString().toStdString());
  });
  return history_;
}

// Takes both times in seconds and uses the largest unit that fits at least once, rounded down.
// 7200 s is 0 days, then 7200 / 3600 = 2, so "2 hours ago". Below 60 s, or when updatedAt lies
// after now, no count reaches 1 and the result is "just now".
QString AIPanelView::relativeDate(double updatedAt, double now) {
  const long long seconds = static_cast<long long>(now - updatedAt);
  struct Unit {
    long long length;
    const char* one;
    const char* many;
  };
  // Ordered from longest to shortest because the first unit with a count of 1 or more wins: with
  // minutes first, two hours would read as 120 minutes. A month is 30 days and a year 365, so 360
  // days gives 12 months.
  static const Unit units[] = {{86400 * 365, "1 year ago", "%lld years ago"},
                               {86400 * 30, "1 month ago", "%lld months ago"},
                               {86400, "1 day ago", "%lld days ago"},
                               {3600, "1 hour ago", "%lld hours ago"},
                               {60, "1 minute ago", "%lld minutes ago"}};
  for (const auto& unit : units) {
    const long long count = seconds / unit.length;
    if (count >= 1) return L(unit.one, unit.many, count);
  }
  return L("just now");
}

void AIPanelView::refreshHistory() {
  auto session = controller_->aiSession();
  const std::string current = session && session->currentThreadID() ? *session->currentThreadID() : "";
  threadList_->clear();
  // Read once, so that all rows are aged against the same moment.
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  for (const auto& thread : controller_->threads()) {
    auto* item = new QListWidgetItem(QString::fromStdString(thread.title), threadList_);
    item->setData(Qt::UserRole + 1, relativeDate(thread.updatedAt, now));
    item->setText(QString::fromStdString(thread.title) + '\n' + relativeDate(thread.updatedAt, now));
    // The handlers in makeHistory find the thread by this id, so conversations with the same title
    // stay distinct.
    item->setData(Qt::UserRole, QString::fromStdString(thread.id));
    if (thread.id == current) {
      QFont bold = item->font();
      bold.setBold(true);
      item->setFont(bold);
    }
  }
  const bool none = controller_->threads().empty();
  noThreads_->setVisible(none);
  threadRows_->setVisible(!none);
}

}  // namespace orvel
