/*
 * Keeps a plain-text SQL editor and its owner's copy of the text in step. An edit goes from the
 * text view through textDidChange() to the owner's setText, then on to the delayed colouring and
 * the completion; setOptions() brings the owner's text and requests back the other way.
 * reportedText_ holds what the owner knows, which keeps one edit from being reported twice, and
 * applyingOwnerText_ silences both change handlers while the owner's own text is put in. Format
 * and comment toggle both write through replace(), which marks the edit as a command rather than
 * typing.
 */
#include "OrvelUI/Views/Editor/SQLEditorTextView.h"

#include <algorithm>

#include <QFontDatabase>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include "OrvelCore/SQLCommentToggler.h"
#include "OrvelCore/SQLFormatter.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Views/Editor/CompletionPopupController.h"
#include "OrvelUI/Views/Editor/RunnableTextView.h"
#include "OrvelUI/Views/Editor/SQLEditorHighlighter.h"
#include "OrvelUI/Views/Editor/TextViewCompletion.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

namespace {

QString qstring(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

SQLEditorTextView::SQLEditorTextView(SQLEditorTextViewOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("sqlEditor"));
  textView_ = new RunnableTextView(this);
  textView_->setObjectName(QStringLiteral("sqlEditorText"));
  QFont font = OrvelTheme::Typeface::fixedPitch();
  font.setPointSize(13 * 3 / 4 + 3);
  textView_->setFont(font);
  textView_->setAcceptDrops(false);
  textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  textView_->setUndoRedoEnabled(true);
  textView_->document()->setDocumentMargin(6);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(textView_);

  highlighter_ = new SQLEditorHighlighter(textView_->document());
  completion_ = new TextViewCompletion(textView_);
  completion_->provider = options_.completionItems;
  highlightTimer_.setSingleShot(true);
  highlightTimer_.setInterval(highlightDelayMS);
  connect(&highlightTimer_, &QTimer::timeout, this, [this] { highlighter_->recompute(); });

  wireCallbacks();

  // The highlighter and the completion exist by now, but the change signals are connected only
  // further down, so the initial text is not reported back to the owner.
  applyingOwnerText_ = true;
  textView_->setPlainText(qstring(options_.text));
  applyingOwnerText_ = false;
  // The counters start at the owner's values: an editor created while formatRequestID is 3 formats
  // nothing until the number differs from 3.
  lastFormatID_ = options_.formatRequestID;
  lastCommentToggleID_ = options_.commentToggleRequestID;
  lastTextLength_ = options_.text.size();
  reportedText_ = options_.text;
  connect(textView_, &QPlainTextEdit::textChanged, this, &SQLEditorTextView::textDidChange);
  connect(textView_, &QPlainTextEdit::cursorPositionChanged, this, &SQLEditorTextView::selectionDidChange);
  connect(textView_, &QPlainTextEdit::selectionChanged, this, &SQLEditorTextView::selectionDidChange);
  highlightNow();
  grabFocusIfNeeded();
}

// The popup is reached through completion_, a child of the text view; children are deleted only
// after this body has run, so the pointer still holds here.
SQLEditorTextView::~SQLEditorTextView() { completion_->popup()->hide(); }

CompletionPopupController* SQLEditorTextView::popup() const { return completion_->popup(); }

// The closures look up options_ when they are called, not when they are made, and the QPointer
// turns a call after the editor's end into a no-op.
void SQLEditorTextView::wireCallbacks() {
  QPointer<SQLEditorTextView> self(this);
  textView_->onRunCurrent = [self] {
    if (!self || !self->options_.onRunCurrent) return;
    auto range = self->selection();
    // A bare caret is passed as no range, so the owner can tell it from a real selection.
    self->options_.onRunCurrent(range.length >= 1 ? std::optional<TextRange>(range) : std::nullopt);
  };
  textView_->onRunAll = [self] {
    if (self && self->options_.onRunAll) self->options_.onRunAll();
  };
  textView_->onBecomeFirstResponder = [self] {
    if (self && self->options_.onFocus) self->options_.onFocus();
  };
}

void SQLEditorTextView::setOptions(SQLEditorTextViewOptions options) {
  options_ = std::move(options);
  completion_->provider = options_.completionItems;
  wireCallbacks();
  // Equal text is left alone, because setPlainText() also drops the undo history and resets the
  // caret. This is the usual case after typing, when the owner hands back what it was just told.
  if (currentText() != options_.text) {
    auto caret = static_cast<std::size_t>(textView_->textCursor().position());
    applyingOwnerText_ = true;
    textView_->setPlainText(qstring(options_.text));
    applyingOwnerText_ = false;
    auto cursor = textView_->textCursor();
    // The caret keeps its offset as far as the new text allows: from 10 it lands on 4 in a text of
    // 4 units.
    cursor.setPosition(static_cast<int>(std::min(caret, options_.text.size())));
    textView_->setTextCursor(cursor);
    lastTextLength_ = options_.text.size();
    reportedText_ = options_.text;
    highlightNow();
  }
  // Any difference counts as a request, not just a higher number. The new number is stored before
  // the work starts, since formatting calls setText, and an owner that answers with setOptions()
  // would otherwise start it again. The toggle below follows the same rule. Both come after the
  // text update, so they work on the owner's newest text.
  if (options_.formatRequestID != lastFormatID_) {
    lastFormatID_ = options_.formatRequestID;
    performFormat();
  }
  if (options_.commentToggleRequestID != lastCommentToggleID_) {
    lastCommentToggleID_ = options_.commentToggleRequestID;
    performToggleComment();
  }
  // The owner's options follow its document: columns that arrived may fill a list that
  // was empty right after a dot.
  completion_->retryIfWaiting();
  grabFocusIfNeeded();
}

std::u16string SQLEditorTextView::currentText() const { return textView_->toPlainText().toStdU16String(); }

TextRange SQLEditorTextView::selection() const {
  auto cursor = textView_->textCursor();
  auto start = static_cast<std::size_t>(cursor.selectionStart());
  return {start, static_cast<std::size_t>(cursor.selectionEnd()) - start};
}

void SQLEditorTextView::textDidChange() {
  if (applyingOwnerText_) return;
  auto text = currentText();
  // Reported already: a selection change of the same edit came first.
  if (text == reportedText_) return;
  // Stored before the owner is called, so that a nested call, from a refresh or a caret signal,
  // finds the text already reported.
  reportedText_ = text;
  // The completion compares the lengths before and after the edit to tell typing from deleting, so
  // the old one is saved before it is overwritten.
  auto previous = lastTextLength_;
  lastTextLength_ = text.size();
  if (options_.setText) options_.setText(text);
  scheduleHighlight();
  // A format or toggle is no typing: it must not open the completion list.
  if (performingCommand_) {
    textView_->didAcceptCompletion = false;
    completion_->popup()->hide();
  } else {
    completion_->textChanged(previous, text.size());
  }
}

void SQLEditorTextView::selectionDidChange() {
  if (applyingOwnerText_) return;
  // Qt moves the caret before it announces the edit; the owner must see the text first,
  // or its refresh would put the old text back.
  if (currentText() != reportedText_) textDidChange();
  auto range = selection();
  if (options_.onCursorMove) options_.onCursorMove(range.location);
  if (options_.onSelectionChange) options_.onSelectionChange(range);
}

// Starting a running timer restarts it, so a burst of edits ends in one pass, counted from the
// last edit.
void SQLEditorTextView::scheduleHighlight() { highlightTimer_.start(); }

// Stops the timer first, or a pending pass would colour the same text a second time.
void SQLEditorTextView::highlightNow() {
  highlightTimer_.stop();
  highlighter_->recompute();
}

std::pair<std::size_t, std::u16string> SQLEditorTextView::currentToken() const { return completion_->currentToken(); }

void SQLEditorTextView::updateCompletionPopup(bool force) { completion_->update(force); }

// Replaces the range from start up to, but not including, end as one undo step. The flag has to
// stay set through endEditBlock(), because textChanged is emitted from there and textDidChange()
// reads it.
void SQLEditorTextView::replace(std::size_t start, std::size_t end, const QString& text) {
  // A format or toggle is no typing: it must not open the completion list.
  performingCommand_ = true;
  QTextCursor cursor(textView_->document());
  cursor.beginEditBlock();
  cursor.setPosition(static_cast<int>(start));
  cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
  cursor.insertText(text);
  cursor.endEditBlock();
  performingCommand_ = false;
}

// Without a selection the whole text is laid out and the caret stays at its offset, cut to the new
// length. With one, only that part is replaced and the result is selected: 10 units at 5 that
// become 12 leave 5 to 17 selected.
void SQLEditorTextView::performFormat() {
  auto text = currentText();
  auto range = selection();
  const auto readings =
      options_.sqlReadings ? options_.sqlReadings(unicode::toUTF8(text)) : std::vector<SQLLexerRules>{};
  if (range.length == 0) {
    auto formatted = SQLFormatter::format(text, options_.sqlRules, readings);
    replace(0, text.size(), qstring(formatted));
    auto cursor = textView_->textCursor();
    cursor.setPosition(static_cast<int>(std::min(range.location, formatted.size())));
    textView_->setTextCursor(cursor);
  } else {
    auto formatted = SQLFormatter::formatPart(text, range, options_.sqlRules, readings);
    replace(range.location, range.end(), qstring(formatted));
    auto cursor = textView_->textCursor();
    cursor.setPosition(static_cast<int>(range.location));
    cursor.setPosition(static_cast<int>(range.location + formatted.size()), QTextCursor::KeepAnchor);
    textView_->setTextCursor(cursor);
  }
  textView_->ensureCursorVisible();
  // textDidChange() stays silent when the layout changed nothing; this call reports the text in
  // that case too.
  if (options_.setText) options_.setText(currentText());
  highlightNow();
}

void SQLEditorTextView::performToggleComment() {
  auto text = currentText();
  auto range = selection();
  auto lines = SQLCommentToggler::lineRange(text, range);
  auto result = SQLCommentToggler::toggle(text, range, options_.sqlRules);
  // Writes back only the slice of the result that its selection names, over the whole lines the
  // old selection touched. The same slice is selected afterwards, so a second toggle acts on the
  // same lines.
  replace(lines.location, lines.end(),
          qstring(result.text.substr(result.selection.location, result.selection.length)));
  auto cursor = textView_->textCursor();
  cursor.setPosition(static_cast<int>(result.selection.location));
  cursor.setPosition(static_cast<int>(result.selection.end()), QTextCursor::KeepAnchor);
  textView_->setTextCursor(cursor);
  if (options_.setText) options_.setText(currentText());
  highlightNow();
}

void SQLEditorTextView::grabFocusIfNeeded() {
  if (!options_.pendingFocus) return;
  QPointer<SQLEditorTextView> self(this);
  // Waits for the event loop, so that a caller still building or showing the window can finish. If
  // the window is not visible by then, nothing happens and onDidFocus is not called. While
  // pendingFocus stays set, each setOptions() queues another attempt.
  QTimer::singleShot(0, this, [self] {
    if (!self || !self->textView_->window()->isVisible()) return;
    self->textView_->setFocus(Qt::OtherFocusReason);
    auto text = self->currentText();
    // A selection that reaches past the present text is skipped whole, not shortened; the focus is
    // still taken and reported.
    if (auto pending = self->options_.pendingSelection; pending && pending->end() <= text.size()) {
      auto cursor = self->textView_->textCursor();
      cursor.setPosition(static_cast<int>(pending->location));
      cursor.setPosition(static_cast<int>(pending->end()), QTextCursor::KeepAnchor);
      self->textView_->setTextCursor(cursor);
    }
    if (self->options_.onDidFocus) self->options_.onDidFocus();
  });
}

}  // namespace orvel
