/*
 * Shows one code block of a message: a header row with the language and the buttons, above a
 * read-only editor tall enough for all its lines. The block has no vertical scrolling of its own;
 * its height comes from the line count and changes only with the horizontal scroll bar.
 */
#include "OrvelUI/Views/Assistant/CodeBlockView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "OrvelUI/Views/Assistant/CopyButton.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

CodeBlockView::CodeBlockView(const std::optional<std::string>& language, const std::string& code,
                             const ChatActions& actions, QWidget* parent)
    : QWidget(parent) {
  setObjectName("chatCodeBlock");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(10, 5, 10, 5);
  header->setSpacing(6);
  if (language && !language->empty()) {
    auto* label = plainTextLabel(QString::fromStdString(*language), this);
    label->setObjectName("chatCodeLanguage");
    header->addWidget(label);
  }
  header->addStretch();
  const QString text = QString::fromStdString(code);
  // Whether the button exists is settled here, so an action set later does not bring it up.
  if (actions.openTextInTab) {
    auto* open = new QPushButton(L("Open in Editor"), this);
    open->setObjectName("chatOpenInEditor");
    // Inside a dialog, push buttons are auto-default and could answer the Enter key.
    open->setAutoDefault(false);
    // Captures copies, since both parameters are references that may be gone by the time of the
    // click.
    connect(open, &QPushButton::clicked, this, [actions, code] { actions.openTextInTab(code); });
    header->addWidget(open);
  }
  auto* copy = new CopyButton([text] { return text; }, L("Copy code"), this);
  copy->setObjectName("chatCopyCode");
  header->addWidget(copy);
  layout->addLayout(header);
  auto* view = new QPlainTextEdit(text, this);
  view->setReadOnly(true);
  // Without wrapping, each newline makes exactly one visible line, which the height below counts
  // on.
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont mono = OrvelTheme::Typeface::fixedPitch();
  view->setFont(mono);
  // The block grows with its lines; a long line scrolls sideways, and the block is then
  // taller by the scroll bar, which would otherwise cover its last line.
  const int lines = static_cast<int>(text.count('\n')) + 1;
  // With a line spacing of 15, three lines make 15 * 3 + 16 = 61.
  const int height = QFontMetrics(mono).lineSpacing() * lines + 16;
  view->setFixedHeight(height);
  auto* bar = view->horizontalScrollBar();
  // A maximum above 0 means that some line is wider than the view. Each change starts from the
  // captured base height, so the bar's share is never added twice: 61 becomes 73 with a bar of 12,
  // and 61 again once the lines fit.
  connect(bar, &QScrollBar::rangeChanged, view, [view, bar, height](int, int maximum) {
    view->setFixedHeight(height + (maximum > 0 ? bar->sizeHint().height() : 0));
  });
  layout->addWidget(view);
}

}  // namespace orvel
