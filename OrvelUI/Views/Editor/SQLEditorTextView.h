#pragma once
// The SQL text editor of an editor tab: a monospaced plain-text view that keeps its text
// in the owner's binding, colours SQL 120 ms after the last change, offers completion in
// a floating list, formats or toggles line comments when a request counter moves, takes
// the focus and a selection when asked, and turns the run keys into run requests.
// Positions are UTF-16 offsets, as the owner counts them.
//
// The owner passes its fields again on every refresh (setOptions), as it would rebuild
// a declarative view: the latest closures are the ones called.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "OrvelCore/SQLFormatter.h"
#include "OrvelCore/TextRange.h"
#include "OrvelUI/Models/Editor/CompletionItem.h"

namespace orvel {

class CompletionPopupController;
class RunnableTextView;
class SQLEditorHighlighter;
class TextViewCompletion;

struct SQLEditorTextViewOptions {
  std::u16string text;                                  // the binding's value
  std::function<void(const std::u16string&)> setText;  // the binding's write
  std::function<void(std::size_t)> onCursorMove;
  std::function<void(TextRange)> onSelectionChange;
  std::function<void(std::optional<TextRange>)> onRunCurrent;
  std::function<void()> onRunAll;
  int formatRequestID = 0;
  // How the connection's engine reads SQL: Format lays out what that engine reads, Toggle
  // Comment writes and removes the comments it reads, completion keeps out of its strings.
  SQLLexerRules sqlRules = SQLFormatter::editorRules();
  // Every reading the connection's server may take of a text, where its session leaves
  // that open (SQLLexerRules::readings): Format keeps a layout only where each of them
  // reads it alike. None without a connection: `sqlRules` alone.
  std::function<std::vector<SQLLexerRules>(std::string_view text)> sqlReadings;
  int commentToggleRequestID = 0;
  std::function<std::vector<CompletionItem>(const std::u16string& text, std::size_t caret)> completionItems;
  std::function<void()> onFocus;
  bool pendingFocus = false;
  std::optional<TextRange> pendingSelection;
  std::function<void()> onDidFocus;
};

class SQLEditorTextView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int highlightDelayMS = 120;

  explicit SQLEditorTextView(SQLEditorTextViewOptions options, QWidget* parent = nullptr);
  ~SQLEditorTextView() override;
  void setOptions(SQLEditorTextViewOptions options);

  RunnableTextView* textView() const { return textView_; }
  CompletionPopupController* popup() const;
  SQLEditorHighlighter* highlighter() const { return highlighter_; }
  TextRange selection() const;
  // The word being typed before the caret: its start and text.
  std::pair<std::size_t, std::u16string> currentToken() const;
  void updateCompletionPopup(bool force);

 private:
  void wireCallbacks();
  void textDidChange();
  void selectionDidChange();
  void scheduleHighlight();
  void highlightNow();
  void performFormat();
  void performToggleComment();
  void replace(std::size_t start, std::size_t end, const QString& text);
  void grabFocusIfNeeded();
  std::u16string currentText() const;

  SQLEditorTextViewOptions options_;
  RunnableTextView* textView_;
  SQLEditorHighlighter* highlighter_;
  TextViewCompletion* completion_;
  QTimer highlightTimer_;
  int lastFormatID_ = 0;
  int lastCommentToggleID_ = 0;
  std::size_t lastTextLength_ = 0;
  std::u16string reportedText_;  // the text as the owner was last told it
  bool applyingOwnerText_ = false;
  bool performingCommand_ = false;
};

}  // namespace orvel
