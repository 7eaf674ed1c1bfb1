#pragma once
// The model of one SQL editor tab: the title and text, the caret and selection, the
// results of the last run, the run state, the tab's automatic row limit, the column names
// cached for completion and the one-shot requests to the text view. Main actor only.
//
// A run chooses its statements (the caret statement, the statements of the selection or
// the whole script), asks once before a batch that deletes data, and sends the statements
// one after another through the query service, each into a result buffer of its own. It
// stops at the first statement that fails or is cancelled.
//
// The fields stay public for the workspace, which writes some of them directly and then
// emits `changed`; the setters notify `propertyChanged` (and `changed`) only when the
// value differs, and every write of the results notifies.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/ResultBuffer.h"
#include "OrvelCore/SQLCompletion.h"
#include "OrvelCore/Session.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelCore/TextRange.h"
#include "OrvelCore/TransactionController.h"
#include "OrvelUI/Models/Grids/ResultEditState.h"
#include "OrvelUI/Models/Workspace/ScriptTabState.h"

namespace orvel {

struct EditorResult {
  Uuid id = Uuid::random();
  std::string sql;  // as chosen, without the automatic limit; the full text of an explain
  std::shared_ptr<ResultBuffer> buffer;
  std::shared_ptr<ResultEditState> editing = std::make_shared<ResultEditState>();
  // The automatic limit the statement ran under; none when no limit was applied to it.
  std::optional<long long> rowLimit;

  // The SQL on one line, cut after 32 user-perceived characters with "…".
  std::string label() const;
  // Whether the automatic limit cut the rows: the statement had more than it let through.
  bool wasCutByRowLimit() const;
};

// A result kept with an artifact: the statement, its columns and its rows as texts.
struct ResultSnapshot {
  std::string sql;
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
  bool operator==(const ResultSnapshot&) const = default;
};

enum class EditorDocumentProperty {
  title,
  text,
  results,
  selectedResultID,
  isRunning,
  cursorLocation,
  selectedRange,
  formatRequestID,
  commentToggleRequestID,
  pendingFocus,
  pendingSelection,
  autoLimit,
  columnsByTable,
  isBeginningTransaction,
};

class EditorDocument : public ScriptTabState, public std::enable_shared_from_this<EditorDocument> {
 public:
  struct RunMode {
    enum class Kind { current, all };
    Kind kind = Kind::all;
    std::optional<TextRange> selection;  // current: the selected text; none: the statement at the caret
    static RunMode all() { return {Kind::all, std::nullopt}; }
    static RunMode current(std::optional<TextRange> selection) { return {Kind::current, selection}; }
    bool operator==(const RunMode&) const = default;
  };

  static constexpr long long defaultAutoLimit = 1000;

  static std::shared_ptr<EditorDocument> make(Uuid id, std::string title, std::u16string text);

  std::string script() const override;
  std::size_t scriptUTF16Length() const override { return text.size(); }

  std::u16string text;
  std::u16string initialText;  // the text the document was created with
  std::vector<EditorResult> results;
  // The statements of the last run that did not run because an earlier one failed or was
  // cancelled, in order.
  std::vector<std::string> skippedStatements;
  std::optional<Uuid> selectedResultID;
  std::size_t cursorLocation = 0;
  TextRange selectedRange;
  std::optional<TextRange> pendingSelection;
  int formatRequestID = 0;
  int commentToggleRequestID = 0;
  std::optional<long long> autoLimit = defaultAutoLimit;  // none: no limit
  CompletionProvider::ColumnMap columnsByTable;

  bool isRunning() const { return running_; }
  // A run waits for its explicit transaction to begin.
  bool isBeginningTransaction() const { return beginningTransaction_; }
  bool isDirty() const { return text != initialText; }
  // The text as it is now counts as saved (to a file or a saved query).
  void markSaved() { initialText = text; }
  // The result with this id, or none.
  const EditorResult* result(const Uuid& id) const;

  void setTitle(std::string value);
  void setText(std::u16string value);
  void setCursorLocation(std::size_t value);
  void setSelectedRange(TextRange value);
  void setPendingFocus(bool value);
  void setPendingSelection(std::optional<TextRange> value);
  void setAutoLimit(std::optional<long long> value);
  void setColumns(const std::string& table, std::vector<std::string> names);
  void requestFormat();
  void requestCommentToggle();

  // The statements a run in `mode` would execute, as UTF-8. A selection reaching past the
  // end of the text is cut at the end. Cut by the engine's lexing rules when one is given.
  // Cut as the engine reads the text in a session whose settings are `sessionMode`.
  std::vector<std::string> statements(const RunMode& mode, std::optional<DriverID> engine = std::nullopt,
                                      const SQLSessionMode& sessionMode = {}) const;
  // Does nothing while running or when there is nothing to run; otherwise clears the
  // results and runs the statements in order on the main actor, stopping after one that
  // failed or was cancelled; then calls `onCompleted`. The limit is read once, here.
  void run(const RunMode& mode, const Session& session, std::function<void()> onCompleted = nullptr);
  // As run(), inside the editor's explicit transaction: with auto-commit off, the run
  // waits for a transaction to begin (when none is open) and runs nothing if it cannot.
  // Does nothing while running or beginning.
  void runInTransaction(const RunMode& mode, const Session& session,
                        const std::shared_ptr<TransactionController>& transaction,
                        std::function<void()> onCompleted = nullptr);
  // Runs a result's statement again into its own buffer, with the tab's row limit: after
  // its staged edits were applied, the rows as they are stored now.
  void rerun(const EditorResult& result, const Session& session);
  // Runs the dialect's explain prefix and the caret statement, without the automatic limit.
  void explain(const Session& session, bool analyze);
  // While this document runs: asks the session's connection to stop, then cancels the
  // last result's buffer. Does nothing otherwise.
  void cancel(const Session* session);
  // Replaces the results by finished buffers holding the snapshots (nothing for none).
  void loadSnapshotResults(const std::vector<ResultSnapshot>& snapshots);

  Signal<EditorDocumentProperty> propertyChanged;

 private:
  struct Run;
  // The script a run's statements were cut from, where each lies in it, and the session's
  // settings they were cut in: a statement that changes them has the rest cut again.
  struct ScriptCut {
    std::u16string text;
    std::vector<TextRange> ranges;
    SQLSessionMode cutIn;
  };
  EditorDocument(Uuid id, std::string title, std::u16string text);
  void notify(EditorDocumentProperty property);
  void setRunning(bool value);
  void setSelectedResultID(std::optional<Uuid> value);
  // The statements a run in `mode` cuts from the text.
  std::vector<StatementSplitter::Statement> pieces(const RunMode& mode, std::optional<DriverID> engine,
                                                   const SQLSessionMode& sessionMode) const;
  // `mode`: the statements run inside the session's plan mode (each as one unit with the
  // mode turned on and off around it).
  void start(std::vector<LexedStatement> statements, const Session& session, std::optional<long long> limit,
             std::function<void()> onCompleted, ScriptCut script = {},
             std::optional<SQLDialect::ExplainMode> mode = std::nullopt);
  // After the statement `done` of the run: where it changed how the server reads text, the
  // statements after it are cut again in the new reading before any of them runs.
  void cutRestAgain(Run& run, std::size_t done);
  void confirmBatchThenRun(std::shared_ptr<Run> run);
  void runStatement(std::shared_ptr<Run> run, std::size_t index);
  void finish(const std::shared_ptr<Run>& run);
  bool running_ = false;
  bool beginningTransaction_ = false;
};

}  // namespace orvel
