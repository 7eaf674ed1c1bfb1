/*
 * Decides when the completion list opens, what it is filled with and what an accepted item
 * replaces. The text view's owner calls textChanged() after an edit, which leads to update(); that
 * finds the word with currentToken(), asks the provider and shows or hides the popup. An accepted
 * item comes back through accept(), whose edit passes through textChanged() again and is
 * recognised there by didAcceptCompletion.
 */
#include "OrvelUI/Views/Editor/TextViewCompletion.h"

#include <algorithm>

#include <QPointer>

#include "OrvelCore/EditorText.h"
#include "OrvelUI/Views/Editor/CompletionPopupController.h"
#include "OrvelUI/Views/Editor/RunnableTextView.h"

namespace orvel {
namespace {

// A dot is no token unit, so in "users.na" the word is "na".
bool isTokenUnit(char16_t unit) {
  if (unit >= 0xD800 && unit <= 0xDFFF) return false;  // a surrogate stops the walk
  return unit == u'_' || editortext::isAlphanumeric(static_cast<char32_t>(unit));
}

}  // namespace

TextViewCompletion::TextViewCompletion(RunnableTextView* textView) : QObject(textView), textView_(textView) {
  popup_ = new CompletionPopupController(this);
  textView_->completionPopup = popup_;
  QPointer<TextViewCompletion> self(this);
  textView_->onManualComplete = [self] {
    if (self) self->update(true);
  };
  popup_->onAccept = [self](const CompletionItem& item) {
    if (self) self->accept(item);
  };
}

TextViewCompletion::~TextViewCompletion() { popup_->hide(); }

// Walks back from the caret and ignores what follows it: with the caret after "use" in "SELECT
// users" the result is 7 and "use".
std::pair<std::size_t, std::u16string> TextViewCompletion::currentToken() const {
  auto text = textView_->toPlainText().toStdU16String();
  auto end = std::min(static_cast<std::size_t>(textView_->textCursor().position()), text.size());
  auto start = end;
  while (start > 0 && isTokenUnit(text[start - 1])) --start;
  return {start, text.substr(start, end - start)};
}

void TextViewCompletion::update(bool force) {
  if (!provider) return;
  auto [start, token] = currentToken();
  auto text = textView_->toPlainText().toStdU16String();
  // Looks before the word, not before the caret, so "t.n" still counts as after a dot and one
  // letter is enough there; a lone "n" hides the list.
  bool afterDot = start > 0 && text[start - 1] == u'.';
  waiting_.reset();
  if (!force && !afterDot && token.size() < 2) return popup_->hide();
  auto caret = static_cast<std::size_t>(textView_->textCursor().position());
  auto items = provider(text, caret);
  if (items.empty()) {
    if (afterDot) waiting_.emplace(caret, std::move(text));
    return popup_->hide();
  }
  // Anchored at the start of the word, so the list does not wander to the right as the word grows.
  QTextCursor at(textView_->document());
  at.setPosition(static_cast<int>(start));
  QRect local = textView_->cursorRect(at);
  QRect global(textView_->viewport()->mapToGlobal(local.topLeft()), local.size());
  popup_->show(std::move(items), QString::fromStdU16String(token).toStdString(), global);
}

void TextViewCompletion::retryIfWaiting() {
  if (!waiting_ || popup_->isVisible() || !textView_->hasFocus()) return;
  auto caret = static_cast<std::size_t>(textView_->textCursor().position());
  if (caret != waiting_->first || textView_->toPlainText().toStdU16String() != waiting_->second) {
    waiting_.reset();
    return;
  }
  // Clears waiting_ and sets it anew if the provider still has nothing, so later refreshes can try
  // again.
  update(false);
}

void TextViewCompletion::textChanged(std::size_t previousLength, std::size_t length) {
  if (textView_->didAcceptCompletion) {
    textView_->didAcceptCompletion = false;
    popup_->hide();
  } else if (length > previousLength) {
    update(false);
  } else {
    waiting_.reset();
    popup_->hide();
  }
}

void TextViewCompletion::accept(const CompletionItem& item) {
  auto [start, token] = currentToken();
  auto caret = static_cast<std::size_t>(textView_->textCursor().position());
  // Must be set before the edit: the change signal fires during it, and a longer text would reopen
  // the list.
  textView_->didAcceptCompletion = true;
  auto cursor = textView_->textCursor();
  cursor.beginEditBlock();
  cursor.setPosition(static_cast<int>(start));
  cursor.setPosition(static_cast<int>(caret), QTextCursor::KeepAnchor);
  cursor.insertText(QString::fromStdString(item.insert));
  cursor.endEditBlock();
  textView_->setTextCursor(cursor);
}

}  // namespace orvel
