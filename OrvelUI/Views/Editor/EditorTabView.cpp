/*
 * Builds the SQL tab's widgets and keeps them in step with one shared document. The widgets hold
 * little state of their own: clicks and typing call into the document or the transaction
 * controller, whose changed signals lead back to documentChanged() or refreshToolbar(), and these
 * derive the options and button states afresh. The session, schema and callbacks sit in inputs_,
 * which setInputs() can replace at any time, so longer-lived callbacks hold a QPointer to the
 * view. Runs pass through run() to the document and come back in afterRun(). Saving is delayed by
 * a timer while the user edits and done at once when the view hides or is destroyed.
 */
#include "OrvelUI/Views/Commands/ShortcutKeys.h"
#include "OrvelUI/Views/Editor/EditorTabView.h"

#include <cmath>
#include <utility>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QMenu>
#include <QShortcut>
#include <QStyle>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelUI/Models/Editor/EditorCompletionSource.h"
#include "OrvelUI/Views/Common/FlowLayout.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Editor/EditorTabViewParts.h"
#include "OrvelUI/Views/Editor/QueryResultContainerView.h"
#include "OrvelUI/Views/Editor/QueryTabToolbar.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/Editor/SQLEditorTextView.h"

namespace orvel {

namespace {

using editortab::captionFont;

// Pixel heights. The two minimums apply while both panes are open; collapsedHeight is used as
// minimum and maximum together, which fixes the results pane.
constexpr int editorMinHeight = 140;
constexpr int resultsMinHeight = 100;
constexpr int collapsedHeight = 28;
const QColor accent(0x0A, 0x84, 0xFF);

}  // namespace

// inputs.document must not be null, as it is dereferenced at once. document_ is initialised from
// inputs_, not from the moved-from parameter, which works because inputs_ is declared first in the
// class.
EditorTabView::EditorTabView(EditorTabInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), document_(inputs_.document) {
  setObjectName(QStringLiteral("editorTab"));
  // Taken from the start, so that a first change signal that leaves the text alone is not mistaken
  // for an edit and does not start a save.
  lastSeenText_ = document_->text;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  split_ = new QSplitter(Qt::Vertical, this);
  split_->setObjectName(QStringLiteral("editorSplit"));
  split_->setChildrenCollapsible(false);
  // Added before the results pane, which makes the editor index 0 of the splitter; the stretch
  // factors below go by that index.
  split_->addWidget(makeEditorPane());
  results_ = new QueryResultContainerView(split_);
  results_->onCollapsedChange = [this](bool collapsed) {
    resultsCollapsed_ = collapsed;
    results_->setCollapsed(collapsed);
    applyResultsHeight();
  };
  split_->addWidget(results_);
  split_->setStretchFactor(0, 3);
  split_->setStretchFactor(1, 2);
  layout->addWidget(split_);
  applyResultsHeight();

  // Each start() begins the wait again, so only a pause in typing saves. Edits at 0, 500 and 900
  // ms give one save, at about 1700 ms.
  persistTimer_.setSingleShot(true);
  persistTimer_.setInterval(persistDelayMS);
  connect(&persistTimer_, &QTimer::timeout, this, [this] {
    if (inputs_.onPersist) inputs_.onPersist();
  });

  contentTimer_.setSingleShot(true);
  contentTimer_.setInterval(0);
  connect(&contentTimer_, &QTimer::timeout, this, &EditorTabView::installPendingContent);

  // Starting a single-shot timer again before it fires still gives one timeout, so several
  // requests within one turn of the event loop end in a single refresh.
  refreshTimer_.setSingleShot(true);
  refreshTimer_.setInterval(0);
  connect(&refreshTimer_, &QTimer::timeout, this, &EditorTabView::refreshResults);

  rowCountTimer_.setSingleShot(true);
  rowCountTimer_.setInterval(rowCountRefreshMS);
  connect(&rowCountTimer_, &QTimer::timeout, this, &EditorTabView::refreshRowCounts);

  QPointer<EditorTabView> self(this);
  // Must stay the first entry of documentConnections_: setInputs() cuts the list back to one
  // element to drop the transaction's connection and keep this one.
  documentConnections_.push_back(document_->changed.connect([self] {
    if (self) self->documentChanged();
  }));
  if (inputs_.transaction) {
    documentConnections_.push_back(inputs_.transaction->changed.connect([self] {
      if (self) self->refreshToolbar();
    }));
  }
  // No signal has come yet, so both are called directly to give the widgets their first state.
  refreshToolbar();
  refreshResults();
}

// Needed because a hide during QWidget's own destructor no longer reaches the hideEvent()
// override. The flag keeps a view that was already hidden from saving a second time here.
EditorTabView::~EditorTabView() {
  if (!disappeared_) disappear();
}

void EditorTabView::setInputs(EditorTabInputs inputs) {
  // The comparisons have to come before the move below, which overwrites the old inputs.
  bool newTransaction = inputs.transaction != inputs_.transaction;
  bool newObjects = inputs.objects != inputs_.objects;
  bool newSchema = newObjects || inputs.catalog != inputs_.catalog;
  inputs_ = std::move(inputs);
  // A tab keeps its document for life: the one passed in is ignored, since the signal connection
  // and the editor's callbacks belong to document_.
  inputs_.document = document_;
  if (newTransaction) {
    // Drops the connection to the former controller and leaves the document's at index 0. With no
    // new controller the list stays at one entry.
    documentConnections_.resize(1);
    QPointer<EditorTabView> self(this);
    if (inputs_.transaction) {
      documentConnections_.push_back(inputs_.transaction->changed.connect([self] {
        if (self) self->refreshToolbar();
      }));
    }
  }
  // The tables the text names may only now be known: their columns are fetched again.
  if (newObjects) completionNames_.reset();
  // Comes after the reset above, so that names() builds from the new objects. When only the
  // catalog changed, the names already made are used again.
  if (newSchema) warmer_.schedule(document_, names(), inputs_.catalog, sqlRules());
  refreshEditorOptions();
  refreshToolbar();
  scheduleRefresh();
}

// MARK: - Editor pane

QWidget* EditorTabView::makeEditorPane() {
  auto* pane = new QWidget(this);
  pane->setObjectName(QStringLiteral("editorPane"));
  pane->setMinimumHeight(editorMinHeight);
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  toolbar_ = new QueryTabToolbar(pane);
  toolbar_->onRun = [this] { runFromToolbar(); };
  // Stop ends the running statement, else a copy of the shown grid's rows being built.
  toolbar_->onStop = [this] {
    // A running statement comes first: with a run and a copy both under way, the first Stop
    // cancels the statement and a later one stops the copy.
    if (!document_->isRunning() && grid_ && grid_->isCopying()) return grid_->stopCopy();
    document_->cancel(inputs_.session ? &*inputs_.session : nullptr);
  };
  // Escape does the same; it is free for other uses otherwise.
  stopKey_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Limits the key to when the focus is in this tab or a child of it, so tabs in one window do not
  // compete for Escape.
  stopKey_->setContext(Qt::WidgetWithChildrenShortcut);
  stopKey_->setEnabled(false);
  connect(stopKey_, &QShortcut::activated, this, [this] {
    // Asked again here because the enabled flag only reflects the last refreshToolbar(); the run
    // or copy may have ended since.
    if ((document_->isRunning() || (grid_ && grid_->isCopying())) && toolbar_->onStop) toolbar_->onStop();
  });

  explain_ = new QToolButton(toolbar_);
  explain_->setObjectName(QStringLiteral("explainButton"));
  explain_->setText(L("Explain"));
  explain_->setProperty("toolbarButton", true);
  setSymbol(explain_, QStringLiteral("chart.bar.doc.horizontal"));
  connect(explain_, &QToolButton::clicked, this, [this] {
    if (inputs_.session) document_->explain(*inputs_.session, false);
  });
  format_ = new QToolButton(toolbar_);
  format_->setObjectName(QStringLiteral("formatButton"));
  format_->setText(L("Format"));
  // Their keys are the Query menu's Explain and Format items', which the user may rebind.
  toolbar_->showShortcut(explain_, L("Explain"), ShortcutAction::explain);
  toolbar_->showShortcut(format_, L("Format"), ShortcutAction::format);
  format_->setProperty("toolbarButton", true);
  setSymbol(format_, QStringLiteral("text.alignleft"));
  // The button does not touch the text view. The request is counted in the document, and the view
  // gets the count through editorOptions().
  connect(format_, &QToolButton::clicked, this, [this] { document_->requestFormat(); });
  for (auto* button : {explain_, format_}) QueryTabToolbar::styleButton(button, toolbar_->showsButtonLabels());
  toolbar_->leading()->addWidget(explain_);
  toolbar_->leading()->addWidget(format_);

  toolbar_->trailing()->addWidget(makeAutoLimitControl());
  toolbar_->trailing()->addWidget(makeTransactionControls());
  column->addWidget(toolbar_);

  auto* line = new QFrame(pane);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  column->addWidget(line);

  // Made with the document's own request counts: a view made for a tab shown again must
  // not take an earlier Format (or comment toggle) as a new request.
  editor_ = new SQLEditorTextView(editorOptions(), pane);
  column->addWidget(editor_, 1);
  return pane;
}

QWidget* EditorTabView::makeAutoLimitControl() {
  autoLimit_ = new QToolButton(toolbar_);
  autoLimit_->setObjectName(QStringLiteral("autoLimitButton"));
  autoLimit_->setToolTip(L("Automatic row limit"));
  autoLimit_->setPopupMode(QToolButton::InstantPopup);
  autoLimit_->setAutoRaise(true);
  QFont font = autoLimit_->font();
  // Works out at 12 points: 12 × 0.75 is 9, and 9 × 96 / 72 is 12.
  font.setPointSizeF(12 * 0.75 * 96.0 / 72.0);
  font.setWeight(QFont::Medium);
  autoLimit_->setFont(font);
  auto* menu = new QMenu(autoLimit_);
  menu->setObjectName(QStringLiteral("autoLimitMenu"));
  auto* none = menu->addAction(L("No limit"));
  connect(none, &QAction::triggered, this, [this] { document_->setAutoLimit(std::nullopt); });
  menu->addSeparator();
  // The limit is captured by value, so each action keeps its own number after the loop has ended.
  // The button's text is not set here but in refreshToolbar().
  for (long long limit : {100LL, 500LL, 1000LL, 5000LL}) {
    auto* action = menu->addAction(QString::number(limit));
    connect(action, &QAction::triggered, this, [this, limit] { document_->setAutoLimit(limit); });
  }
  autoLimit_->setMenu(menu);
  return autoLimit_;
}

QWidget* EditorTabView::makeTransactionControls() {
  transactionControls_ = new QWidget(toolbar_);
  transactionControls_->setObjectName(QStringLiteral("transactionControls"));
  // In a narrow pane the controls take further lines of the toolbar rather than being cut.
  auto* row = new FlowLayout(transactionControls_, 6);
  row->setContentsMargins(0, 0, 0, 0);
  inTransaction_ = new QLabel(QStringLiteral("● ") + L("In transaction"), transactionControls_);
  inTransaction_->setObjectName(QStringLiteral("inTransactionIndicator"));
  inTransaction_->setFont(captionFont(inTransaction_));
  inTransaction_->setStyleSheet(QStringLiteral("color: #FF9F0A;"));
  commit_ = new QToolButton(transactionControls_);
  commit_->setObjectName(QStringLiteral("commitButton"));
  commit_->setText(L("Commit"));
  commit_->setToolTip(QStringLiteral("COMMIT"));
  rollback_ = new QToolButton(transactionControls_);
  rollback_->setObjectName(QStringLiteral("rollbackButton"));
  rollback_->setText(L("Rollback"));
  rollback_->setToolTip(QStringLiteral("ROLLBACK"));
  autoCommit_ = new QCheckBox(L("Auto-commit"), transactionControls_);
  autoCommit_->setObjectName(QStringLiteral("autoCommitCheckbox"));
  autoCommit_->setFont(captionFont(autoCommit_));
  // A line of the flow is as tall as its buttons; the texts stand in its middle.
  for (QWidget* text : {static_cast<QWidget*>(inTransaction_), static_cast<QWidget*>(autoCommit_)})
    text->setMinimumHeight(commit_->sizeHint().height());
  inTransaction_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  row->addWidget(inTransaction_);
  row->addWidget(commit_);
  row->addWidget(rollback_);
  row->addWidget(autoCommit_);
  connect(commit_, &QToolButton::clicked, this, [this] {
    if (inputs_.transaction && inputs_.session) inputs_.transaction->commit(*inputs_.session, nullptr);
  });
  connect(rollback_, &QToolButton::clicked, this, [this] {
    if (inputs_.transaction && inputs_.session) inputs_.transaction->rollback(*inputs_.session, nullptr);
  });
  // Connected to clicked, not toggled: refreshToolbar() calls setChecked(), which emits toggled
  // but not clicked, so showing the controller's state does not send it back as a user's choice.
  connect(autoCommit_, &QCheckBox::clicked, this, [this](bool on) {
    if (inputs_.transaction && inputs_.session) inputs_.transaction->setAutoCommit(on, *inputs_.session);
    // The click has already flipped the box; this sets it to what the controller reports, which
    // may differ.
    refreshToolbar();
  });
  return transactionControls_;
}

void EditorTabView::refreshEditorOptions() {
  if (editor_) editor_->setOptions(editorOptions());
}

// The reference is to the member itself, which setInputs() resets, so a caller that keeps the
// names must copy the shared pointer. The set behind it is const and is replaced rather than
// altered, so earlier holders can go on reading theirs.
const std::shared_ptr<const CompletionNames>& EditorTabView::names() {
  if (!completionNames_) completionNames_ = std::make_shared<const CompletionNames>(inputs_.objects);
  return completionNames_;
}

SQLLexerRules EditorTabView::sqlRules() const {
  if (!inputs_.session) return SQLFormatter::editorRules();
  return SQLLexerRules::forSession(inputs_.session->config.driver, inputs_.session->sqlMode());
}

// A full snapshot, made anew for each change of the document or the inputs. The text view may hold
// the callbacks longer than this view lives, hence the QPointer checks in them.
SQLEditorTextViewOptions EditorTabView::editorOptions() {
  QPointer<EditorTabView> self(this);
  SQLEditorTextViewOptions options;
  options.text = document_->text;
  options.setText = [self](const std::u16string& text) {
    if (self) self->document_->setText(text);
  };
  options.onCursorMove = [self](std::size_t location) {
    if (self) self->document_->setCursorLocation(location);
  };
  options.onSelectionChange = [self](TextRange range) {
    if (self) self->document_->setSelectedRange(range);
  };
  options.onRunCurrent = [self](std::optional<TextRange> selection) {
    if (!self) return;
    // The range handed over wins over the document's own. A bare caret has length 0 and runs every
    // statement; a selection of 12 characters runs in current mode.
    auto range = selection.value_or(self->document_->selectedRange);
    self->run(range.length >= 1 ? EditorDocument::RunMode::current(range) : EditorDocument::RunMode::all());
  };
  options.onRunAll = [self] {
    if (self) self->run(EditorDocument::RunMode::all());
  };
  options.formatRequestID = document_->formatRequestID;
  options.sqlRules = sqlRules();
  // Engine and mode are copied into the callback, so it does not depend on the session staying in
  // inputs_. Without a session it is left unset.
  if (inputs_.session)
    options.sqlReadings = [engine = inputs_.session->config.driver, mode = inputs_.session->sqlMode()](std::string_view text) {
      return SQLLexerRules::readings(text, engine, mode);
    };
  options.commentToggleRequestID = document_->commentToggleRequestID;
  options.completionItems = [self](const std::u16string& text, std::size_t caret) {
    if (!self) return std::vector<CompletionItem>{};
    // Read at call time, so completion uses the present session and objects even through options
    // made earlier.
    const auto& in = self->inputs_;
    return EditorCompletionSource::items(text, caret, in.session ? &*in.session : nullptr, *self->names(),
                                         self->document_->columnsByTable, self->sqlRules());
  };
  options.onFocus = inputs_.onFocus;
  options.pendingFocus = document_->pendingFocus;
  options.pendingSelection = document_->pendingSelection;
  // Clears the request once it is met; otherwise the next options would ask for the focus again.
  options.onDidFocus = [self] {
    if (self) self->document_->setPendingFocus(false);
  };
  return options;
}

void EditorTabView::refreshToolbar() {
  const auto& session = inputs_.session;
  bool running = document_->isRunning();
  const bool copying = grid_ && grid_->isCopying();
  stopKey_->setEnabled(running || copying);
  bool beginning = document_->isBeginningTransaction();
  // A run needs an open session and neither a run nor a transaction start under way. Copying rows
  // counts towards the second flag but does not prevent a new run.
  toolbar_->setState(session && !running && !beginning, running || beginning || copying,
                     inputs_.isProduction);
  explain_->setVisible(session && session->capabilities.explain);
  explain_->setEnabled(!running);
  format_->setEnabled(!document_->text.empty());
  // Set before the width is worked out below, because the size hint follows the text: "LIMIT 5000"
  // needs more room than "LIMIT 100".
  autoLimit_->setText(autoLimitLabel(document_->autoLimit));
  // The menu's arrow is drawn over the button's right end, which its size hint leaves out:
  // wider by the arrow, the centred text keeps clear of it.
  autoLimit_->setMinimumWidth(autoLimit_->sizeHint().width() +
                              autoLimit_->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, autoLimit_));
  const auto& transaction = inputs_.transaction;
  // The controller and the session may each be absent, so the controller is read only inside the
  // branch that this guards.
  bool showsTransaction = transaction && session && session->capabilities.transactions;
  transactionControls_->setVisible(showsTransaction);
  if (showsTransaction) {
    transactionControls_->setEnabled(!running);
    inTransaction_->setVisible(transaction->isActive());
    commit_->setVisible(transaction->isActive());
    rollback_->setVisible(transaction->isActive());
    autoCommit_->setChecked(transaction->autoCommit());
  }
}

void EditorTabView::documentChanged() {
  refreshEditorOptions();
  refreshToolbar();
  // The signal does not say what changed, so the text is compared with the copy last seen. Only a
  // real edit warms the columns and restarts the save delay; options, toolbar and results are
  // refreshed either way.
  if (document_->text != lastSeenText_) {
    lastSeenText_ = document_->text;
    warmer_.schedule(document_, names(), inputs_.catalog, sqlRules());
    schedulePersist();
  }
  scheduleRefresh();
}

// MARK: - Runs

void EditorTabView::runFromToolbar() {
  auto range = document_->selectedRange;
  run(range.length >= 1 ? EditorDocument::RunMode::current(range) : EditorDocument::RunMode::all());
}

// Without a session the call does nothing. The warmer is stopped before the run; a later edit or
// new schema schedules it again.
void EditorTabView::run(const EditorDocument::RunMode& mode) {
  if (!inputs_.session) return;
  warmer_.cancel();
  // A copy, because setInputs() may replace or clear the session in inputs_.
  auto session = *inputs_.session;
  QPointer<EditorTabView> self(this);
  auto completion = [self, mode] {
    if (self) self->afterRun(mode);
  };
  document_->runInTransaction(mode, session, inputs_.transaction, completion);
}

void EditorTabView::afterRun(const EditorDocument::RunMode& mode) {
  // Cut as the engine that ran them cuts them.
  std::optional<DriverID> engine;
  if (inputs_.session) engine = inputs_.session->config.driver;
  // Decided from the statements the mode selects in the document, not from their results. The
  // engine is none if the session has closed by now.
  if (EditorTabRules::changesSchema(document_->statements(mode, engine)) && inputs_.onRefreshSchema)
    inputs_.onRefreshSchema();
}

// MARK: - Persistence

void EditorTabView::schedulePersist() { persistTimer_.start(); }

// The flag is set first so that hiding and then destroying the view saves once. Stopping the timer
// drops a save still waiting, since the call below does it now.
void EditorTabView::disappear() {
  disappeared_ = true;
  warmer_.cancel();
  persistTimer_.stop();
  if (inputs_.onPersist) inputs_.onPersist();
}

void EditorTabView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!disappeared_) disappear();
}

void EditorTabView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Arms disappear() again: after hide, show and another hide, the document is saved at both
  // hides.
  disappeared_ = false;
}

void EditorTabView::applyResultsHeight() {
  if (resultsCollapsed_) {
    // Equal minimum and maximum pin the pane at this height, so the splitter handle cannot resize
    // it. Opening it lifts the maximum again, up to Qt's own limit.
    results_->setMinimumHeight(collapsedHeight);
    results_->setMaximumHeight(collapsedHeight);
  } else {
    results_->setMinimumHeight(resultsMinHeight);
    results_->setMaximumHeight(QWIDGETSIZE_MAX);
  }
}

// MARK: - Texts

QString EditorTabView::autoLimitLabel(const std::optional<long long>& limit) {
  return limit ? QStringLiteral("LIMIT %1").arg(*limit) : QStringLiteral("LIMIT ∞");
}

// Runs of 200 ms and then 150 ms, with a delta of -50 and a change of -25 percent, read "150ms
// (was 200ms, 25% faster)" in English.
QString EditorTabView::replayComparisonHelp(const std::optional<EditorReplayComparison>& comparison) {
  if (!comparison) return L("Save this run for later comparison");
  // Rounds to the nearest whole number, halves away from zero: 12.5 becomes 13.
  auto whole = [](double value) { return QString::number(static_cast<long long>(std::round(value))); };
  QString text = whole(comparison->laterMS) + QStringLiteral("ms (") + L("was") + QStringLiteral(" ") +
                 whole(comparison->earlierMS) + QStringLiteral("ms");
  // Without a percentage only the times are shown, as when the earlier run took 0 ms: "12ms (was
  // 0ms)". The bracket opened above is closed on both paths.
  if (!comparison->percentChange) return text + QStringLiteral(")");
  return text + QStringLiteral(", ") + whole(std::fabs(*comparison->percentChange)) + QStringLiteral("% ") +
         (comparison->deltaMS < 0 ? L("faster") : L("slower")) + QStringLiteral(")");
}

}  // namespace orvel
