#pragma once
// The state of an SQL editor tab as far as the workspace reads and writes it: the text,
// the caret and selection, the links, the requests to the text view, and its results.
// Running splits the text into statements and runs them one after another through the
// query service, each into a result buffer of its own.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/ResultBuffer.h"
#include "OrvelCore/Session.h"
#include "OrvelCore/TextRange.h"
#include "OrvelUI/Models/ScriptTabState.h"

namespace orvel {

struct EditorResult {
  Uuid id = Uuid::random();
  std::string sql;
  std::shared_ptr<ResultBuffer> buffer;
};

// A result kept with an artifact: the statement, its columns and its rows as texts.
struct ResultSnapshot {
  std::string sql;
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
  bool operator==(const ResultSnapshot&) const = default;
};

class EditorDocument : public ScriptTabState, public std::enable_shared_from_this<EditorDocument> {
 public:
  struct RunMode {
    enum class Kind { current, all };
    Kind kind = Kind::all;
    std::optional<TextRange> selection;  // current: the selected text; none: the statement at the caret
    static RunMode all() { return {Kind::all, std::nullopt}; }
    static RunMode current(std::optional<TextRange> selection) { return {Kind::current, selection}; }
  };

  static std::shared_ptr<EditorDocument> make(Uuid id, std::string title, std::u16string text);

  std::string script() const override;
  std::size_t scriptUTF16Length() const override { return text.size(); }

  std::u16string text;
  std::u16string initialText;  // the text at load or save time
  std::vector<EditorResult> results;
  std::size_t cursorLocation = 0;
  TextRange selectedRange;
  std::optional<TextRange> pendingSelection;
  int formatRequestID = 0;
  int commentToggleRequestID = 0;

  bool isRunning() const { return running_; }
  // The statements a run in `mode` would execute, as UTF-8.
  std::vector<std::string> statements(const RunMode& mode) const;
  // Does nothing while running or when there is nothing to run; otherwise clears the
  // results and runs the statements in order, stopping after one that failed or was
  // cancelled; then calls `onCompleted` on the main actor.
  void run(const RunMode& mode, const Session& session, std::function<void()> onCompleted = nullptr);
  // Asks the session's connection to stop, then cancels the last result's buffer.
  void cancel(const Session* session);
  // Replaces the results by finished buffers holding the snapshots (nothing for none).
  void loadSnapshotResults(const std::vector<ResultSnapshot>& snapshots);

 private:
  EditorDocument(Uuid id, std::string title, std::u16string text);
  void runNext(std::shared_ptr<std::vector<std::string>> pending, std::size_t index, Session session,
               std::function<void()> onCompleted);
  bool running_ = false;
};

}  // namespace orvel
