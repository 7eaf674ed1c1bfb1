/*
 * Cuts a tab's SQL into statements and runs them one after another, notifying observers as its
 * state changes. start() plans the statements up front and posts the run to the main actor, where
 * confirmBatchThenRun() may ask about deletions before runStatement() begins. The completion
 * callback of each result buffer then starts the next index, so there is no loop over the
 * statements. A shared Run carries the session, limit and statements through these callbacks, and
 * editing the tab meanwhile does not alter it. running_ spans the whole chain and keeps a second
 * run from starting.
 */
#include "OrvelUI/Models/Editor/EditorDocument.h"

#include <algorithm>

#include "OrvelCore/DangerGuard.h"
#include "OrvelCore/EditorText.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

constexpr std::size_t labelLength = 32;
constexpr std::size_t batchPreviewLength = 5;

}  // namespace

// Counts graphemes, not bytes, so the cut never splits an accented letter or a joined emoji. A
// text of exactly 32 is returned whole; one of 33 gives the first 32 and the ellipsis.
std::string EditorResult::label() const {
  auto flat = sql;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  auto characters = editortext::graphemes(unicode::toUTF16(flat));
  if (characters.size() <= labelLength) return flat;
  std::u16string cut;
  for (std::size_t i = 0; i < labelLength; ++i) cut += characters[i];
  return unicode::toUTF8(cut) + "…";
}

// One run: its statements, session and limit, fixed when it starts.
struct EditorDocument::Run {
  // The same index names the same statement here and in planned, and also in script.ranges when a
  // script is kept. Code that resizes one must resize the others.
  std::vector<std::string> statements;  // as chosen
  std::vector<PlannedStatement> planned;  // limited and classified, once
  Session session;
  std::optional<long long> limit;
  bool preconfirmed = false;
  std::function<void()> onCompleted;
  ScriptCut script;
};

// Members initialise in declaration order, so text is copied from the parameter before initialText
// takes it by move. Declaring initialText first would leave text with a moved-from string.
EditorDocument::EditorDocument(Uuid id, std::string title, std::u16string text)
    : ScriptTabState(id, std::move(title)), text(text), initialText(std::move(text)) {}

// The constructor is private, so std::make_shared cannot reach it. The document must be owned by a
// shared_ptr, because the run methods call weak_from_this() and shared_from_this().
std::shared_ptr<EditorDocument> EditorDocument::make(Uuid id, std::string title, std::u16string text) {
  return std::shared_ptr<EditorDocument>(new EditorDocument(id, std::move(title), std::move(text)));
}

std::string EditorDocument::script() const { return unicode::toUTF8(text); }

bool EditorResult::wasCutByRowLimit() const {
  return rowLimit && buffer && buffer->stats() && buffer->stats()->rowsLeftOut;
}

// The pointer refers into results and dangles once that vector grows, is cleared or is replaced,
// so don't keep it across a run.
const EditorResult* EditorDocument::result(const Uuid& id) const {
  for (const auto& r : results) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

void EditorDocument::notify(EditorDocumentProperty property) {
  propertyChanged.emit(property);
  changed.emit();
}

// Tells the setters whether anything changed. An observer that writes the same value back gets
// false here and causes no further notification.
template <class T>
static bool assign(T& field, T value) {
  if (field == value) return false;
  field = std::move(value);
  return true;
}

void EditorDocument::setTitle(std::string value) {
  if (assign(title, std::move(value))) notify(EditorDocumentProperty::title);
}

void EditorDocument::setText(std::u16string value) {
  if (assign(text, std::move(value))) notify(EditorDocumentProperty::text);
}

void EditorDocument::setCursorLocation(std::size_t value) {
  if (assign(cursorLocation, value)) notify(EditorDocumentProperty::cursorLocation);
}

void EditorDocument::setSelectedRange(TextRange value) {
  if (assign(selectedRange, value)) notify(EditorDocumentProperty::selectedRange);
}

void EditorDocument::setPendingFocus(bool value) {
  if (assign(pendingFocus, value)) notify(EditorDocumentProperty::pendingFocus);
}

void EditorDocument::setPendingSelection(std::optional<TextRange> value) {
  if (assign(pendingSelection, value)) notify(EditorDocumentProperty::pendingSelection);
}

void EditorDocument::setAutoLimit(std::optional<long long> value) {
  if (assign(autoLimit, value)) notify(EditorDocumentProperty::autoLimit);
}

// A table seen for the first time is stored and announced even with an empty list of names; only a
// known table with equal names is skipped.
void EditorDocument::setColumns(const std::string& table, std::vector<std::string> names) {
  auto it = columnsByTable.find(table);
  if (it != columnsByTable.end() && it->second == names) return;
  columnsByTable[table] = std::move(names);
  notify(EditorDocumentProperty::columnsByTable);
}

// A counter instead of a flag: two requests in a row give two different values, and nobody has to
// reset it.
void EditorDocument::requestFormat() {
  ++formatRequestID;
  notify(EditorDocumentProperty::formatRequestID);
}

void EditorDocument::requestCommentToggle() {
  ++commentToggleRequestID;
  notify(EditorDocumentProperty::commentToggleRequestID);
}

void EditorDocument::setRunning(bool value) {
  if (assign(running_, value)) notify(EditorDocumentProperty::isRunning);
}

void EditorDocument::setSelectedResultID(std::optional<Uuid> value) {
  if (assign(selectedResultID, value)) notify(EditorDocumentProperty::selectedResultID);
}

std::vector<StatementSplitter::Statement> EditorDocument::pieces(const RunMode& mode, std::optional<DriverID> engine,
                                                                 const SQLSessionMode& sessionMode) const {
  if (mode.kind == RunMode::Kind::all) return StatementSplitter::split(text, engine, sessionMode);
  // An empty selection counts as no selection and falls through to the statement at the caret.
  if (mode.selection && mode.selection->length > 0) {
    // substr() throws when the start lies past the end, so the start is clamped; an overlong
    // length it shortens itself. With 10 units of text and a location of 12, the start becomes 10
    // and the selection is empty.
    auto start = std::min(mode.selection->location, text.size());
    auto selected = std::u16string_view(text).substr(start, mode.selection->length);
    return StatementSplitter::split(selected, engine, sessionMode);
  }
  if (auto s = StatementSplitter::statement(cursorLocation, text, engine, sessionMode)) return {*s};
  return {};
}

std::vector<std::string> EditorDocument::statements(const RunMode& mode, std::optional<DriverID> engine,
                                                    const SQLSessionMode& sessionMode) const {
  std::vector<std::string> out;
  for (const auto& s : pieces(mode, engine, sessionMode)) out.push_back(unicode::toUTF8(s.sql));
  return out;
}

void EditorDocument::run(const RunMode& mode, const Session& session, std::function<void()> onCompleted) {
  if (running_) return;
  // Each statement goes to the checks with the tokens it was lexed into here.
  const SQLSessionMode cutIn = session.sqlMode();
  const auto cut = pieces(mode, session.config.driver, cutIn);
  std::vector<LexedStatement> list;
  std::vector<TextRange> ranges;
  for (const auto& s : cut) {
    list.push_back(StatementSplitter::lexed(s, session.config.driver, cutIn));
    ranges.push_back(s.range);
  }
  if (list.empty()) return;
  ScriptCut script;
  // Only a script of several statements has a rest to cut again.
  if (cut.size() > 1) {
    const bool selected = mode.kind == RunMode::Kind::current && mode.selection && mode.selection->length > 0;
    // The ranges of a selection count from its own start, so the kept text has to begin there too.
    // For a selection at 100 of length 50, the script is those 50 units and its first range may
    // start at 0.
    const std::size_t begin = selected ? std::min(mode.selection->location, text.size()) : 0;
    script.text = std::u16string(std::u16string_view(text).substr(begin, selected ? mode.selection->length : text.size()));
    script.ranges = std::move(ranges);
    script.cutIn = cutIn;
  }
  start(std::move(list), session, autoLimit, std::move(onCompleted), std::move(script));
}

void EditorDocument::runInTransaction(const RunMode& mode, const Session& session,
                                      const std::shared_ptr<TransactionController>& transaction,
                                      std::function<void()> onCompleted) {
  // Without a transaction to open, this is a plain run().
  if (!transaction || transaction->autoCommit()) return run(mode, session, std::move(onCompleted));
  if (beginningTransaction_ || running_) return;
  beginningTransaction_ = true;
  notify(EditorDocumentProperty::isBeginningTransaction);
  std::weak_ptr<EditorDocument> weak = weak_from_this();
  // Mode and session are copied, but the text is cut only when run() is called, so edits made
  // during the wait are included. If the transaction does not begin, onCompleted is not called.
  // The weak pointer lets a closed tab go away, and its run with it.
  transaction->beginIfNeeded(session, [weak, mode, session, onCompleted = std::move(onCompleted)](bool begun) {
    auto self = weak.lock();
    if (!self) return;
    self->beginningTransaction_ = false;
    self->notify(EditorDocumentProperty::isBeginningTransaction);
    if (begun) self->run(mode, session, onCompleted);
  });
}

// Needs result.buffer to be set. It uses the tab's limit as it is now and leaves the result list
// and the selection as they are.
void EditorDocument::rerun(const EditorResult& result, const Session& session) {
  result.buffer->consume(QueryService::execute(result.sql, session, autoLimit, true, false));
}

void EditorDocument::explain(const Session& session, bool analyze) {
  auto list = statements(RunMode::current(std::nullopt), session.config.driver, session.sqlMode());
  if (list.empty() || !session.dialect) return;
  if (running_) return;
  // Behind the dialect's prefix, or inside the session's plan mode, which the run turns on
  // and off around the statement in one unit on the connection: the server's answer to a
  // mode that does not turn on shows as the result, and nothing else runs in the mode.
  auto mode = session.dialect->explainMode(analyze);
  auto sql = mode ? list.front() : session.dialect->explainPrefix(analyze) + " " + list.front();
  std::vector<LexedStatement> explained;
  // Lexed afresh because a prefix changes the tokens of the statement that was cut from the text.
  explained.push_back(LexedStatement::lex(std::move(sql), session.config.driver, session.sqlMode()));
  // The empty script has no ranges, which makes cutRestAgain() return at once for an explain.
  start(std::move(explained), session, std::nullopt, nullptr, {}, std::move(mode));
}

void EditorDocument::start(std::vector<LexedStatement> lexed, const Session& session, std::optional<long long> limit,
                           std::function<void()> onCompleted, ScriptCut script,
                           std::optional<SQLDialect::ExplainMode> mode) {
  // Set before the run is posted, so a second run() that arrives in between returns early.
  setRunning(true);
  results.clear();
  skippedStatements.clear();
  notify(EditorDocumentProperty::results);
  // With no selection left, runStatement() selects the first new result as soon as it is added.
  setSelectedResultID(std::nullopt);
  std::vector<std::string> statements;
  std::vector<PlannedStatement> planned;
  for (auto& statement : lexed) {
    // The SQL is copied before the next line moves the statement into the plan.
    statements.push_back(statement.sql);
    planned.push_back(QueryService::plan(std::move(statement), session, limit));
    planned.back().mode = mode;
  }
  auto run = std::make_shared<Run>(
      Run{std::move(statements), std::move(planned), session, limit, false, std::move(onCompleted), std::move(script)});
  std::weak_ptr<EditorDocument> weak = weak_from_this();
  MainActor::post([weak, run] {
    if (auto self = weak.lock()) self->confirmBatchThenRun(run);
  });
}

void EditorDocument::confirmBatchThenRun(std::shared_ptr<Run> run) {
  // For a production session the batch question is skipped and preconfirmed stays false, so
  // execute() is told that nothing was agreed to.
  if (!QueryService::confirmsDataDeletion() || run->session.isProduction) return runStatement(run, 0);
  std::vector<std::string> deleting;
  for (std::size_t i = 0; i < run->planned.size(); ++i) {
    if (run->planned[i].isSoftDataDeletion()) deleting.push_back(run->statements[i]);
  }
  if (deleting.empty()) return runStatement(run, 0);
  auto confirmer = QueryService::dangerConfirmer();
  if (!confirmer) {
    run->preconfirmed = true;
    return runStatement(run, 0);
  }
  std::string preview;
  // Seven deletions show five lines and a closing ellipsis, while the level below still carries
  // the full count of seven. Exactly five show no ellipsis.
  for (std::size_t i = 0; i < std::min(deleting.size(), batchPreviewLength); ++i) {
    if (i > 0) preview += "\n";
    preview += deleting[i];
  }
  if (deleting.size() > batchPreviewLength) preview += "\n…";
  auto level = DangerLevel::confirm(DangerReason::deleteBatch(static_cast<int>(deleting.size())));
  // The confirmer blocks its caller until the user answers: ask from a worker thread.
  auto self = shared_from_this();
  runDetached([self, run, confirmer, level, preview] {
    bool agreed = confirmer->confirm(level, preview);
    // The answer arrives on the worker thread, but the document may be touched only on the main
    // actor.
    MainActor::post([self, run, agreed] {
      // A refusal ends the run without finish(), so onCompleted is not called and the results stay
      // empty.
      if (!agreed) return self->setRunning(false);
      run->preconfirmed = true;
      self->runStatement(run, 0);
    });
  });
}

void EditorDocument::runStatement(std::shared_ptr<Run> run, std::size_t index) {
  // The size is read anew for each index because cutRestAgain() may have made the list longer or
  // shorter.
  if (index >= run->statements.size()) return finish(run);
  EditorResult result;
  result.sql = run->statements[index];
  const PlannedStatement& planned = run->planned[index];
  if (planned.rowCap) result.rowLimit = planned.rowCap;
  result.buffer = ResultBuffer::make();
  // The list gets a copy, but both copies share one buffer and one id, so what the local one
  // consumes shows up in the list.
  results.push_back(result);
  notify(EditorDocumentProperty::results);
  if (!selectedResultID) setSelectedResultID(result.id);
  result.buffer->consume(QueryService::execute(run->planned[index], run->session, true, run->preconfirmed));
  auto self = shared_from_this();
  auto buffer = result.buffer;
  auto id = result.id;
  // The callback holds the document, the run and the buffer, so they outlive a closed tab until
  // the statement ends. It takes the id instead of a pointer into results, which the next
  // push_back could invalidate.
  buffer->whenFinished([self, run, buffer, id, index] {
    self->setSelectedResultID(id);
    auto kind = buffer->state().kind;
    if (kind == ResultBuffer::State::Kind::failed || kind == ResultBuffer::State::Kind::cancelled) {
      // If index 1 of five statements fails, those at 2, 3 and 4 are recorded as skipped.
      self->skippedStatements.assign(run->statements.begin() + static_cast<long>(index) + 1, run->statements.end());
      // The skipped statements have no property of their own; observers learn of them through
      // results.
      if (!self->skippedStatements.empty()) self->notify(EditorDocumentProperty::results);
      return self->finish(run);
    }
    // Must come before the next call, which reads the statement and plan at index + 1.
    self->cutRestAgain(*run, index);
    self->runStatement(run, index + 1);
  });
}

void EditorDocument::cutRestAgain(Run& run, std::size_t done) {
  const SQLSessionMode now = run.session.sqlMode();
  ScriptCut& script = run.script;
  // Nothing to do for a run without a kept script, whose ranges are empty, after the last
  // statement, or while the session's mode is the one the script was cut in.
  if (script.ranges.size() != run.statements.size() || done + 1 >= run.statements.size() || now == script.cutIn) return;
  const auto engine = run.session.config.driver;
  // Starts at the end of the finished statement, so what has already run is not cut again.
  auto rest = StatementSplitter::splitRest(script.text, script.ranges[done].end(), engine, script.cutIn, now);
  script.cutIn = now;
  std::vector<std::string> statements;
  for (const auto& statement : rest) statements.push_back(unicode::toUTF8(statement.sql));
  // The form with four iterators compares lengths too, so a rest with fewer or more statements
  // counts as different.
  if (std::equal(statements.begin(), statements.end(), run.statements.begin() + static_cast<long>(done) + 1,
                 run.statements.end()))
    return;  // cut alike: each is still read again before it runs
  // Keeps the statements up to and including the finished one and appends the new rest. With done
  // at 1 of five and a rest of two, the run now has four. The limit is still the one the run
  // started with.
  run.statements.resize(done + 1);
  run.planned.resize(done + 1);
  script.ranges.resize(done + 1);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    run.planned.push_back(QueryService::plan(StatementSplitter::lexed(rest[i], engine, now), run.session, run.limit));
    run.statements.push_back(std::move(statements[i]));
    script.ranges.push_back(rest[i].range);
  }
  // The deletions asked about together were cut otherwise: each new one asks for itself.
  run.preconfirmed = false;
}

void EditorDocument::finish(const std::shared_ptr<Run>& run) {
  // Cleared before the callback, so onCompleted can start another run on this document. This is
  // reached after a failure or a cancellation as well as after success.
  setRunning(false);
  if (run->onCompleted) run->onCompleted();
}

void EditorDocument::cancel(const Session* session) {
  // Every tab of a window shares one connection: only a statement of this document is
  // stopped, never another tab's query, a table apply or a backup.
  if (!running_) return;
  if (session && session->connection) session->connection->cancelCurrentQuery();
  // results is empty while the batch question is open, so there may be no buffer yet. A buffer
  // that ends as cancelled makes the callback in runStatement() skip the statements that follow.
  if (!results.empty()) results.back().buffer->cancel();
}

void EditorDocument::loadSnapshotResults(const std::vector<ResultSnapshot>& snapshots) {
  if (snapshots.empty()) return;
  std::vector<EditorResult> restored;
  for (const auto& snapshot : snapshots) {
    EditorResult result;
    result.sql = snapshot.sql;
    result.buffer = ResultBuffer::make();
    // Snapshots pass through the same event stream as live results: columns, rows, completion. The
    // stream is filled and finished before the buffer consumes it.
    auto [stream, continuation] = Stream<ResultEvent>::makeWithContinuation();
    std::vector<ColumnMeta> columns;
    for (const auto& name : snapshot.columns) {
      ColumnMeta column;
      column.name = name;
      columns.push_back(column);
    }
    continuation.yield(ResultEvent::columns(columns));
    std::vector<Row> rows;
    for (const auto& cells : snapshot.rows) {
      Row row;
      // A missing cell becomes a default value and stays distinct from an empty text.
      for (const auto& cell : cells) row.push_back(cell ? OrvelValue::text(*cell) : OrvelValue());
      rows.push_back(std::move(row));
    }
    continuation.yield(ResultEvent::rows(std::move(rows)));
    continuation.yield(ResultEvent::complete(QueryStats{}));
    continuation.finish();
    result.buffer->consume(std::move(stream));
    restored.push_back(std::move(result));
  }
  results = std::move(restored);
  notify(EditorDocumentProperty::results);
  // The early return for no snapshots guarantees that a last result exists here.
  setSelectedResultID(results.back().id);
}

}  // namespace orvel
