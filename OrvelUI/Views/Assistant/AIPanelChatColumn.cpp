#include "OrvelUI/Views/Assistant/AIPanelView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "OrvelUI/Views/Assistant/AIComposerView.h"
#include "OrvelUI/Views/Assistant/AIPanelCards.h"
#include "OrvelUI/Views/Assistant/CopyButton.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

QWidget* AIPanelView::makeChatColumn() {
  auto* column = new QWidget(this);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  transcriptScroll_ = new QScrollArea(column);
  transcriptScroll_->setObjectName("aiTranscript");
  transcriptScroll_->setWidgetResizable(true);
  auto* content = new QWidget(transcriptScroll_);
  transcript_ = new QVBoxLayout(content);
  transcript_->addStretch();
  transcriptScroll_->setWidget(content);
  layout->addWidget(transcriptScroll_, 1);
  emptyHint_ = new QLabel(L("Ask about your schema, or ask the assistant to write a query."), column);
  emptyHint_->setObjectName("aiEmptyTranscript");
  emptyHint_->setAlignment(Qt::AlignCenter);
  emptyHint_->setWordWrap(true);
  layout->addWidget(emptyHint_);
  runningTool_ = new QLabel(column);
  runningTool_->setObjectName("aiRunningTool");
  runningTool_->setTextFormat(Qt::PlainText);
  // A long tool or server name wraps within the column rather than widening the panel.
  runningTool_->setWordWrap(true);
  runningTool_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  runningTool_->hide();
  layout->addWidget(runningTool_);
  // A reply can always be stopped while it streams, by the button or by Escape anywhere in
  // the chat column (a question's card and an open palette take their own Escape first).
  stopReply_ = new QPushButton(L("Stop"), column);
  stopReply_->setObjectName("aiStopReply");
  stopReply_->setAutoDefault(false);
  stopReply_->setToolTip(L("Stop the reply (%@)", QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText)));
  stopReply_->hide();
  connect(stopReply_, &QPushButton::clicked, this, [this] { controller_->stopReply(); });
  layout->addWidget(stopReply_, 0, Qt::AlignLeft);
  stopShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), column);
  stopShortcut_->setContext(Qt::WidgetWithChildrenShortcut);
  stopShortcut_->setEnabled(false);
  connect(stopShortcut_, &QShortcut::activated, this, [this] { controller_->stopReply(); });
  // The transcript follows a streaming reply while the user stays at the bottom. Only the
  // user's own scrolling unpins it: content growing below, or a scroll of the program's, never
  // does. Dragging the bar is a live scroll from press to release; a wheel turn or a
  // scrolling key counts as one until 0.3 s after the last.
  auto* bar = transcriptScroll_->verticalScrollBar();
  userScrollTimer_ = new QTimer(this);
  userScrollTimer_->setSingleShot(true);
  userScrollTimer_->setInterval(300);
  connect(userScrollTimer_, &QTimer::timeout, this, [this] { userScrolling_ = false; });
  connect(bar, &QScrollBar::sliderPressed, this, [this] { userScrolling_ = true; });
  connect(bar, &QScrollBar::sliderReleased, this, [this] {
    userScrolling_ = false;
    checkBottomState();
  });
  connect(bar, &QScrollBar::valueChanged, this, [this] { checkBottomState(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
    if (pinnedToBottom_) bar->setValue(max);
  });
  transcriptScroll_->viewport()->installEventFilter(this);
  transcriptScroll_->installEventFilter(this);
  bar->installEventFilter(this);
  // The interaction slot: at most one card or bar, chosen in refresh().
  approval_ = new ApprovalCard(controller_, column);
  clarification_ = new ClarificationCard(controller_, column);
  report_ = new ReportCard(controller_, column);
  confirmedReport_ = new ConfirmedReportCard(controller_, column);
  reportSubmitted_ = new QWidget(column);
  reportSubmitted_->setObjectName("aiReportSubmitted");
  auto* submittedRow = new QHBoxLayout(reportSubmitted_);
  submittedRow->setContentsMargins(12, 8, 12, 8);
  submittedRow->addWidget(new QLabel(L("Report sent."), reportSubmitted_));
  submittedRow->addStretch();
  auto* dismissSubmitted = new QPushButton(L("Dismiss"), reportSubmitted_);
  dismissSubmitted->setObjectName("aiReportSubmittedDismiss");
  dismissSubmitted->setAutoDefault(false);
  dismissSubmitted->setFlat(true);
  connect(dismissSubmitted, &QPushButton::clicked, this, [this] {
    if (auto session = controller_->aiSession()) session->dismissConfirmedReportDraft();
  });
  submittedRow->addWidget(dismissSubmitted);
  errorBar_ = new QWidget(column);
  errorBar_->setObjectName("aiErrorBar");
  auto* errorRow = new QHBoxLayout(errorBar_);
  errorRow->setContentsMargins(12, 8, 12, 8);
  errorRow->setSpacing(8);
  errorText_ = new QLabel(errorBar_);
  errorText_->setObjectName("aiErrorText");
  errorText_->setTextFormat(Qt::PlainText);
  errorText_->setWordWrap(true);
  errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  errorText_->setStyleSheet("color: red;");
  errorRow->addWidget(errorText_, 1);
  // The messages without a full answer are sent again from here, in order.
  retryUnsent_ = new QPushButton(L("Retry"), errorBar_);
  retryUnsent_->setObjectName("aiRetryUnsent");
  retryUnsent_->setAutoDefault(false);
  connect(retryUnsent_, &QPushButton::clicked, this, [this] { controller_->retryUnsentMessage(); });
  errorRow->addWidget(retryUnsent_);
  auto* copyError = new CopyButton([this] { return errorText_->text(); }, L("Copy error"), errorBar_);
  copyError->setObjectName("aiCopyError");
  errorRow->addWidget(copyError);
  for (QWidget* slot : std::initializer_list<QWidget*>{approval_, report_, clarification_, confirmedReport_,
                                                       reportSubmitted_, errorBar_})
    layout->addWidget(slot);
  onDeviceNote_ = new QLabel(L("No on-device model is available on this system: your messages go to the agent "
                               "service."),
                             column);
  onDeviceNote_->setObjectName("aiOnDeviceNote");
  onDeviceNote_->setWordWrap(true);
  layout->addWidget(onDeviceNote_);
  composer_ = new AIComposerView(controller_, column);
  // Sending brings the end into view at once, even when the user had scrolled up; a message
  // sent while a reply runs waits in the queue and is followed when it starts its turn.
  composer_->onSend = [this] {
    auto session = controller_->aiSession();
    sendingTurn_ = !(session && session->isStreaming());
    scrollToBottomImmediately("send()");
  };
  layout->addWidget(composer_);
  return column;
}

}  // namespace orvel
