#pragma once
// The completion of a code editor's text view: asks the owner's provider for the items at
// the caret and shows them in the floating list under the word being typed, and puts the
// accepted item in place of that word as one undoable edit. While typing, the list opens
// from the second letter of a word or right after a dot; Ctrl+Space opens it at once.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>

#include "OrvelUI/Models/Editor/CompletionItem.h"

namespace orvel {

class CompletionPopupController;
class RunnableTextView;

class TextViewCompletion : public QObject {
  Q_OBJECT
 public:
  using Provider = std::function<std::vector<CompletionItem>(const std::u16string& text, std::size_t caret)>;

  // Wires the text view's completion key and popup; lives as long as the text view.
  explicit TextViewCompletion(RunnableTextView* textView);
  ~TextViewCompletion() override;

  Provider provider;  // none: the list never shows
  CompletionPopupController* popup() const { return popup_; }

  // The word before the caret (letters, marks, digits, "_"): its start and text.
  std::pair<std::size_t, std::u16string> currentToken() const;
  // Shows the provider's items for the caret, or hides the list when it gives none; a
  // typed change asks only from a word's second letter or after a dot, `force` always.
  void update(bool force);
  // After an edit: a longer text updates the list, an accepted item or a shorter or
  // equally long text hides it.
  void textChanged(std::size_t previousLength, std::size_t length);
  // Asks again when a list after a dot came back empty and the caret has not moved since:
  // the owner calls it when what the provider knows grew (a table's columns arrived).
  void retryIfWaiting();

 private:
  void accept(const CompletionItem& item);

  RunnableTextView* textView_;
  CompletionPopupController* popup_;
  // The caret and text of an update after a dot that found nothing yet.
  std::optional<std::pair<std::size_t, std::u16string>> waiting_;
};

}  // namespace orvel
