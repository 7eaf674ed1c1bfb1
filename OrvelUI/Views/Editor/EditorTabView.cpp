#include "OrvelUI/Views/Commands/ShortcutKeys.h"
#include "OrvelUI/Views/Editor/EditorTabView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelCore/ClipboardFormatter.h"
#include "OrvelCore/QueryService.h"
#include "OrvelUI/Models/Editor/EditorCompletionSource.h"
#include "OrvelUI/Views/Grids/BufferStatusBar.h"
#include "OrvelUI/Views/Grids/CellViewerSheet.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Grids/ExportPanel.h"
#include "OrvelUI/Views/Grids/StagingGridOptions.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Editor/PlanTreeView.h"
#include "OrvelUI/Views/Editor/QueryResultContainerView.h"
#include "OrvelUI/Views/Editor/QueryResultErrorView.h"
#include "OrvelUI/Views/Editor/QueryTabToolbar.h"
#include "OrvelUI/Views/Editor/SQLEditorTextView.h"
#include "OrvelUI/Views/Grids/VisualizeResultView.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

namespace {

using StateKind = ResultBuffer::State::Kind;

constexpr int editorMinHeight = 140;
constexpr int resultsMinHeight = 100;
constexpr int collapsedHeight = 28;
const QColor accent(0x0A, 0x84, 0xFF);

// A session whose stopped statement's server never answered runs nothing more: a failure
// then offers to open the connection anew.
bool offersReconnect(const EditorTabInputs& inputs) {
  return inputs.onReconnect && inputs.session && QueryService::isBroken(*inputs.session);
}

QColor dotColor(StateKind state) {
  switch (state) {
    case StateKind::running:
      return QColor(0x0A, 0x84, 0xFF);
    case StateKind::complete:
      return QColor(0x30, 0xD1, 0x58);
    case StateKind::cancelled:
      return QColor(0xFF, 0x9F, 0x0A);
    case StateKind::failed:
      return QColor(0xFF, 0x45, 0x3A);
  }
  return {};
}

QString stateName(StateKind state) {
  switch (state) {
    case StateKind::running:
      return QStringLiteral("running");
    case StateKind::complete:
      return QStringLiteral("complete");
    case StateKind::cancelled:
      return QStringLiteral("cancelled");
    case StateKind::failed:
      return QStringLiteral("failed");
  }
  return {};
}

QLabel* statusDot(const ResultBuffer& buffer, QWidget* parent) {
  auto* dot = new QLabel(parent);
  dot->setObjectName(QStringLiteral("statusDot"));
  dot->setFixedSize(6, 6);
  dot->setProperty("state", stateName(buffer.state().kind));
  dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(dotColor(buffer.state().kind).name()));
  return dot;
}

QString chipStyle(bool selected) {
  return selected ? QStringLiteral("QToolButton { background: rgba(10,132,255,41); border: none; border-radius: 5px; "
                                   "padding: 4px 9px; }")
                  : QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 5px; "
                                   "padding: 4px 9px; }");
}

QFont captionFont(const QWidget* widget) {
  QFont font = widget->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  return font;
}

QWidget* summaryRow(const QString& label, const QString& value, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("summaryRow"));
  row->setProperty("label", label);
  row->setProperty("value", value);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* name = new QLabel(label, row);
  name->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(name);
  layout->addStretch(1);
  auto* text = new QLabel(value, row);
  text->setFont(OrvelTheme::Typeface::fixedPitch());
  layout->addWidget(text);
  return row;
}

QScrollArea* scrolling(QWidget* content, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setWidget(content);
  return area;
}

QFrame* verticalDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::VLine);
  line->setFixedHeight(14);
  return line;
}

// Takes the row's widgets out at once; a clicked button may still be on the stack, so it
// is deleted later.
void clearRow(QLayout* row) {
  while (auto* item = row->takeAt(0)) {
    if (auto* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
}

QToolButton* iconAction(const QString& objectName, const QString& symbol, const QString& help, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(objectName);
  setSymbol(button, symbol);
  button->setToolTip(help);
  button->setAccessibleName(help);
  QueryTabToolbar::styleButton(button, false);
  return button;
}

}  // namespace

EditorTabView::EditorTabView(EditorTabInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), document_(inputs_.document) {
  setObjectName(QStringLiteral("editorTab"));
  lastSeenText_ = document_->text;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  split_ = new QSplitter(Qt::Vertical, this);
  split_->setObjectName(QStringLiteral("editorSplit"));
  split_->setChildrenCollapsible(false);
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

  persistTimer_.setSingleShot(true);
  persistTimer_.setInterval(persistDelayMS);
  connect(&persistTimer_, &QTimer::timeout, this, [this] {
    if (inputs_.onPersist) inputs_.onPersist();
  });

  rowCountTimer_.setSingleShot(true);
  rowCountTimer_.setInterval(rowCountRefreshMS);
  connect(&rowCountTimer_, &QTimer::timeout, this, &EditorTabView::refreshRowCounts);

  QPointer<EditorTabView> self(this);
  documentConnections_.push_back(document_->changed.connect([self] {
    if (self) self->documentChanged();
  }));
  if (inputs_.transaction) {
    documentConnections_.push_back(inputs_.transaction->changed.connect([self] {
      if (self) self->refreshToolbar();
    }));
  }
  refreshToolbar();
  refreshResults();
}

EditorTabView::~EditorTabView() {
  if (!disappeared_) disappear();
}

void EditorTabView::setInputs(EditorTabInputs inputs) {
  bool newTransaction = inputs.transaction != inputs_.transaction;
  bool newSchema = inputs.objects != inputs_.objects || inputs.catalog != inputs_.catalog;
  inputs_ = std::move(inputs);
  inputs_.document = document_;
  if (newTransaction) {
    documentConnections_.resize(1);
    QPointer<EditorTabView> self(this);
    if (inputs_.transaction) {
      documentConnections_.push_back(inputs_.transaction->changed.connect([self] {
        if (self) self->refreshToolbar();
      }));
    }
  }
  // The tables the text names may only now be known: their columns are fetched again.
  if (newSchema) warmer_.schedule(document_, inputs_.objects, inputs_.catalog);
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
  toolbar_->onStop = [this] { document_->cancel(inputs_.session ? &*inputs_.session : nullptr); };
  // Escape stops the running statement of this tab; it is free for other uses otherwise.
  stopKey_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  stopKey_->setContext(Qt::WidgetWithChildrenShortcut);
  stopKey_->setEnabled(false);
  connect(stopKey_, &QShortcut::activated, this, [this] {
    if (document_->isRunning() && toolbar_->onStop) toolbar_->onStop();
  });

  explain_ = new QToolButton(toolbar_);
  explain_->setObjectName(QStringLiteral("explainButton"));
  explain_->setText(L("Explain"));
  explain_->setToolTip(withShortcut(L("Explain"), QKeySequence(Qt::CTRL | Qt::Key_E)));
  explain_->setProperty("toolbarButton", true);
  setSymbol(explain_, QStringLiteral("chart.bar.doc.horizontal"));
  connect(explain_, &QToolButton::clicked, this, [this] {
    if (inputs_.session) document_->explain(*inputs_.session, false);
  });
  format_ = new QToolButton(toolbar_);
  format_->setObjectName(QStringLiteral("formatButton"));
  format_->setText(L("Format"));
  format_->setToolTip(withShortcut(L("Format"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)));
  format_->setProperty("toolbarButton", true);
  setSymbol(format_, QStringLiteral("text.alignleft"));
  connect(format_, &QToolButton::clicked, this, [this] { document_->requestFormat(); });
  for (auto* button : {explain_, format_}) QueryTabToolbar::styleButton(button, toolbar_->showsButtonLabels());
  toolbar_->leading()->addWidget(explain_);
  toolbar_->leading()->addWidget(format_);
  auto* explainKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
  explainKey->setContext(Qt::WidgetWithChildrenShortcut);
  connect(explainKey, &QShortcut::activated, explain_, [this] {
    if (explain_->isVisible() && explain_->isEnabled()) explain_->click();
  });
  auto* formatKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), this);
  formatKey->setContext(Qt::WidgetWithChildrenShortcut);
  connect(formatKey, &QShortcut::activated, format_, [this] {
    if (format_->isEnabled()) format_->click();
  });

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
  font.setPointSizeF(12 * 0.75 * 96.0 / 72.0);
  font.setWeight(QFont::Medium);
  autoLimit_->setFont(font);
  auto* menu = new QMenu(autoLimit_);
  menu->setObjectName(QStringLiteral("autoLimitMenu"));
  auto* none = menu->addAction(L("No limit"));
  connect(none, &QAction::triggered, this, [this] { document_->setAutoLimit(std::nullopt); });
  menu->addSeparator();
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
  auto* row = new QHBoxLayout(transactionControls_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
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
  connect(autoCommit_, &QCheckBox::clicked, this, [this](bool on) {
    if (inputs_.transaction && inputs_.session) inputs_.transaction->setAutoCommit(on, *inputs_.session);
    refreshToolbar();
  });
  return transactionControls_;
}

void EditorTabView::refreshEditorOptions() {
  if (editor_) editor_->setOptions(editorOptions());
}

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
    auto range = selection.value_or(self->document_->selectedRange);
    self->run(range.length >= 1 ? EditorDocument::RunMode::current(range) : EditorDocument::RunMode::all());
  };
  options.onRunAll = [self] {
    if (self) self->run(EditorDocument::RunMode::all());
  };
  options.formatRequestID = document_->formatRequestID;
  options.commentToggleRequestID = document_->commentToggleRequestID;
  options.completionItems = [self](const std::u16string& text, std::size_t caret) {
    if (!self) return std::vector<CompletionItem>{};
    const auto& in = self->inputs_;
    return EditorCompletionSource::items(text, caret, in.session ? &*in.session : nullptr, in.objects,
                                         self->document_->columnsByTable);
  };
  options.onFocus = inputs_.onFocus;
  options.pendingFocus = document_->pendingFocus;
  options.pendingSelection = document_->pendingSelection;
  options.onDidFocus = [self] {
    if (self) self->document_->setPendingFocus(false);
  };
  return options;
}

void EditorTabView::refreshToolbar() {
  const auto& session = inputs_.session;
  bool running = document_->isRunning();
  stopKey_->setEnabled(running);
  bool beginning = document_->isBeginningTransaction();
  toolbar_->setState(session && !running && !beginning, running || beginning,
                     inputs_.isProduction);
  explain_->setVisible(session && session->capabilities.explain);
  explain_->setEnabled(!running);
  format_->setEnabled(!document_->text.empty());
  autoLimit_->setText(autoLimitLabel(document_->autoLimit));
  const auto& transaction = inputs_.transaction;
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
  if (document_->text != lastSeenText_) {
    lastSeenText_ = document_->text;
    warmer_.schedule(document_, inputs_.objects, inputs_.catalog);
    schedulePersist();
  }
  scheduleRefresh();
}

// MARK: - Runs

void EditorTabView::runFromToolbar() {
  auto range = document_->selectedRange;
  run(range.length >= 1 ? EditorDocument::RunMode::current(range) : EditorDocument::RunMode::all());
}

void EditorTabView::run(const EditorDocument::RunMode& mode) {
  if (!inputs_.session) return;
  warmer_.cancel();
  auto session = *inputs_.session;
  QPointer<EditorTabView> self(this);
  auto completion = [self, mode] {
    if (self) self->afterRun(mode);
  };
  document_->runInTransaction(mode, session, inputs_.transaction, completion);
}

void EditorTabView::afterRun(const EditorDocument::RunMode& mode) {
  if (EditorTabRules::changesSchema(document_->statements(mode)) && inputs_.onRefreshSchema) inputs_.onRefreshSchema();
}

// MARK: - Persistence

void EditorTabView::schedulePersist() { persistTimer_.start(); }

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
  disappeared_ = false;
}

void EditorTabView::applyResultsHeight() {
  if (resultsCollapsed_) {
    results_->setMinimumHeight(collapsedHeight);
    results_->setMaximumHeight(collapsedHeight);
  } else {
    results_->setMinimumHeight(resultsMinHeight);
    results_->setMaximumHeight(QWIDGETSIZE_MAX);
  }
}

// MARK: - Results pane

void EditorTabView::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  QPointer<EditorTabView> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->refreshPending_ = false;
    self->refreshResults();
  });
}

void EditorTabView::watchResults() {
  std::vector<Uuid> ids;
  for (const auto& result : document_->results) ids.push_back(result.id);
  if (ids == watchedResults_) return;
  watchedResults_ = ids;
  resultConnections_.clear();
  QPointer<EditorTabView> self(this);
  auto refresh = [self] {
    if (self) self->scheduleRefresh();
  };
  // Rows arrive in hundreds of batches: they change counts only, never which widgets show.
  auto countRows = [self] {
    if (self && !self->rowCountTimer_.isActive()) self->rowCountTimer_.start();
  };
  for (const auto& result : document_->results) {
    resultConnections_.push_back(result.buffer->stateChanged.connect(refresh));
    resultConnections_.push_back(result.buffer->columnsChanged.connect(refresh));
    resultConnections_.push_back(result.buffer->rowsChanged.connect(countRows));
    resultConnections_.push_back(result.buffer->statsChanged.connect(refresh));
    resultConnections_.push_back(result.editing->changed.connect(refresh));
  }
}

ResultTabKey EditorTabView::effectiveResultTab() const {
  return EditorTabRules::effectiveTab(selectedResultTab_, document_->results);
}

void EditorTabView::selectResultTab(const ResultTabKey& key) {
  selectedResultTab_ = key;
  resultSubTab_ = ResultSubTab::data;
  refreshResults();
}

void EditorTabView::selectSubTab(ResultSubTab tab) {
  resultSubTab_ = tab;
  refreshResults();
}

void EditorTabView::refreshResults() {
  watchResults();
  refreshToolbar();
  auto effective = effectiveResultTab();
  results_->setEmpty(document_->results.empty());
  if (results_->isCollapsed() != resultsCollapsed_) results_->setCollapsed(resultsCollapsed_);
  refreshTabStrip(effective);
  refreshHeaderActions(effective);
  rebuildContent(effective);
}

// What shows a row count while a result streams in: the header's export and chart actions,
// and the summary or a result's info when one of them is shown. The grid and its status
// bar follow their buffer themselves.
void EditorTabView::refreshRowCounts() {
  auto effective = effectiveResultTab();
  if (effective.kind == ResultTabKey::Kind::result) {
    if (const auto* result = document_->result(effective.id)) {
      if (exportAction_) exportAction_->setEnabled(result->buffer->rowCount() > 0);
      if (chartAction_) chartAction_->setEnabled(EditorTabRules::canChart(*result->buffer));
    }
  }
  if (contentKey_ == "summary" || contentKey_.ends_with(":info")) rebuildContent(effective);
}

namespace {

// Style sheets and icons are set only when they change: each set re-polishes the button.
void showChipSelected(QToolButton* button, bool selected) {
  auto shown = button->property("selected");
  if (shown.isValid() && shown.toBool() == selected) return;
  button->setStyleSheet(chipStyle(selected));
  button->setProperty("selected", selected);
}

void showChipState(QToolButton* button, StateKind state) {
  auto name = stateName(state);
  if (button->property("state").toString() == name) return;
  button->setProperty("state", name);
  QPixmap dot(6, 6);
  dot.fill(Qt::transparent);
  QPainter painter(&dot);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(dotColor(state));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(0, 0, 6, 6);
  painter.end();
  button->setIcon(QIcon(dot));
}

void showSymbol(QToolButton* button, const QString& symbol) {
  if (button->property(symbolProperty).toString() != symbol) setSymbol(button, symbol);
}

}  // namespace

void EditorTabView::refreshTabStrip(const ResultTabKey& effective) {
  struct Tab {
    ResultTabKey key;
    QString name;
    QString label;
    QString icon;
    const ResultBuffer* buffer;
  };
  std::vector<Tab> tabs = {
      {ResultTabKey::message(), QStringLiteral("resultTab:message"), L("Message"), QStringLiteral("text.alignleft"),
       nullptr},
      {ResultTabKey::summary(), QStringLiteral("resultTab:summary"), L("Summary"), QStringLiteral("info.circle"),
       nullptr},
  };
  for (const auto& entry : EditorTabRules::resultSets(document_->results)) {
    tabs.push_back({ResultTabKey::result(entry.result->id), QStringLiteral("resultTab:%1").arg(entry.number),
                    L("Result %lld", entry.number), {}, entry.result->buffer.get()});
  }
  bool same = tabs.size() == resultChips_.size();
  for (std::size_t i = 0; same && i < tabs.size(); ++i)
    same = tabs[i].key == resultChips_[i].key && tabs[i].label == resultChips_[i].label;
  if (!same) {
    auto* strip = results_->tabs();
    clearRow(strip);
    resultChips_.clear();
    for (const auto& tab : tabs) {
      auto* button = new QToolButton;
      button->setObjectName(tab.name);
      button->setText(tab.label);
      button->setFont(captionFont(this));
      if (!tab.buffer) setSymbol(button, tab.icon);
      button->setIconSize(QSize(8, 8));
      button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      connect(button, &QToolButton::clicked, this, [this, key = tab.key] { selectResultTab(key); });
      strip->addWidget(button);
      resultChips_.push_back({tab.key, tab.label, button});
    }
  }
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    auto* button = resultChips_[i].button;
    showChipSelected(button, tabs[i].key == effective);
    if (tabs[i].buffer) showChipState(button, tabs[i].buffer->state().kind);
  }
}

void EditorTabView::refreshHeaderActions(const ResultTabKey& effective) {
  const EditorResult* result =
      effective.kind == ResultTabKey::Kind::result ? document_->result(effective.id) : nullptr;
  std::optional<HeaderActionsShape> shape;
  if (result) {
    bool data = resultSubTab_ == ResultSubTab::data;
    shape = HeaderActionsShape{result->id, resultSubTab_, data && result->editing->resolvedTable().has_value(),
                               data && EditorTabRules::planTree(*result).has_value(),
                               data && inputs_.onSaveQueryReplay && result->buffer->stats().has_value()};
  }
  if (shape != headerShape_) {
    clearRow(results_->headerActions());
    planToggle_ = exportAction_ = chartAction_ = saveReplay_ = nullptr;
    exportStatus_ = nullptr;
    headerShape_ = shape;
    if (result) buildHeaderActions(*result);
  }
  if (!result) return;
  if (planToggle_) {
    showSymbol(planToggle_, showPlanGrid_ ? QStringLiteral("arrow.triangle.branch") : QStringLiteral("tablecells"));
    planToggle_->setToolTip(showPlanGrid_ ? L("Show Plan Tree") : L("Show Grid"));
    planToggle_->setAccessibleName(planToggle_->toolTip());
  }
  if (exportAction_) exportAction_->setEnabled(result->buffer->rowCount() > 0);
  if (chartAction_) chartAction_->setEnabled(EditorTabRules::canChart(*result->buffer));
  if (saveReplay_) {
    showSymbol(saveReplay_, justSavedReplay_ ? QStringLiteral("checkmark") : QStringLiteral("clock.badge.checkmark"));
    saveReplay_->setToolTip(replayComparisonHelp(replayComparison_));
  }
}

// The buttons of one shape; what they show that changes within it is set by the caller.
void EditorTabView::buildHeaderActions(const EditorResult& result) {
  auto* row = results_->headerActions();
  auto id = result.id;
  auto subTab = [&](ResultSubTab tab, const QString& label, const QString& icon) {
    auto* button = new QToolButton;
    button->setObjectName(tab == ResultSubTab::data ? QStringLiteral("subTab:data") : QStringLiteral("subTab:info"));
    button->setText(label);
    setSymbol(button, icon);
    button->setIconSize(QSize(10, 10));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFont(captionFont(this));
    showChipSelected(button, resultSubTab_ == tab);
    connect(button, &QToolButton::clicked, this, [this, tab] { selectSubTab(tab); });
    return button;
  };
  auto* subTabs = new QWidget;
  auto* subRow = new QHBoxLayout(subTabs);
  subRow->setContentsMargins(0, 0, 0, 0);
  subRow->setSpacing(2);
  subRow->addWidget(subTab(ResultSubTab::data, L("Data"), QStringLiteral("tablecells")));
  subRow->addWidget(subTab(ResultSubTab::info, L("Info"), QStringLiteral("info.circle")));
  row->addWidget(subTabs);
  if (headerShape_->subTab == ResultSubTab::data) {
    auto findResult = [this, id]() { return document_->result(id); };
    if (headerShape_->addRow) {
      auto* add = iconAction(QStringLiteral("addRowAction"), QStringLiteral("plus.rectangle.on.rectangle"),
                             L("Add Row"), nullptr);
      connect(add, &QToolButton::clicked, this, [findResult] {
        if (auto* r = findResult()) r->editing->addInsertRow();
      });
      row->addWidget(add);
    }
    if (headerShape_->planToggle) {
      planToggle_ = iconAction(QStringLiteral("planToggleAction"),
                               showPlanGrid_ ? QStringLiteral("arrow.triangle.branch") : QStringLiteral("tablecells"),
                               showPlanGrid_ ? L("Show Plan Tree") : L("Show Grid"), nullptr);
      connect(planToggle_, &QToolButton::clicked, this, [this] {
        showPlanGrid_ = !showPlanGrid_;
        refreshResults();
      });
      row->addWidget(planToggle_);
    }
    // The buttons find their result when pressed: a button waiting to be deleted keeps
    // no result alive.
    exportAction_ = iconAction(QStringLiteral("exportAction"), QStringLiteral("square.and.arrow.up"), L("Export…"),
                               nullptr);
    connect(exportAction_, &QToolButton::clicked, this, [this, id] { exportResult(id); });
    exportStatus_ = new QLabel(exportStatusText_);
    exportStatus_->setObjectName(QStringLiteral("exportStatus"));
    exportStatus_->setFont(captionFont(this));
    exportStatus_->setMaximumWidth(420);
    showExportStatus(exportStatusText_);
    row->addWidget(exportStatus_);
    row->addWidget(exportAction_);
    chartAction_ = iconAction(QStringLiteral("chartAction"), QStringLiteral("chart.bar"), L("Visualize Result"), nullptr);
    connect(chartAction_, &QToolButton::clicked, this, [this, findResult] {
      const auto* r = findResult();
      if (!r) return;
      const auto& buffer = r->buffer;
      // The chart's Close button closes the chart.
      auto shown = std::make_shared<QPointer<VisualizeResultView>>();
      auto* sheet = new VisualizeResultView(buffer->columns(), buffer->rows().toVector(), [shown] {
        if (*shown) (*shown)->close();
      }, this);
      *shown = sheet;
      sheet->setAttribute(Qt::WA_DeleteOnClose);
      sheet->open();
    });
    row->addWidget(chartAction_);
    if (headerShape_->saveReplay) {
      saveReplay_ = iconAction(QStringLiteral("saveReplayAction"),
                               justSavedReplay_ ? QStringLiteral("checkmark") : QStringLiteral("clock.badge.checkmark"),
                               replayComparisonHelp(replayComparison_), nullptr);
      saveReplay_->setAccessibleName(L("Save for Replay"));
      connect(saveReplay_, &QToolButton::clicked, this, [findResult, this] {
        if (auto* r = findResult()) saveForReplay(*r);
      });
      row->addWidget(saveReplay_);
    }
  }
  row->addWidget(verticalDivider(nullptr));
}

// The save dialog, then the rows written while the file is written, then how it ended; the
// result's buffer stays alive with the export, so the tab may close meanwhile.
void EditorTabView::exportResult(const Uuid& resultID) {
  const auto* result = document_->result(resultID);
  if (!result) return;
  QPointer<EditorTabView> self(this);
  showExportStatus({});  // what an earlier export said no longer holds
  ExportPanel::present(
      *result->buffer, this,
      [self](std::optional<std::string> message) {
        if (self && message) self->showExportStatus(QString::fromStdString(*message));
      },
      [self](long long rows) {
        if (self) self->showExportStatus(L("Exporting\u2026 %lld rows written", rows));
      });
}

void EditorTabView::showExportStatus(const QString& text) {
  exportStatusText_ = text;
  if (!exportStatus_) return;
  exportStatus_->setText(QFontMetrics(exportStatus_->font()).elidedText(text, Qt::ElideRight, 420));
  exportStatus_->setToolTip(text);
  exportStatus_->setVisible(!text.isEmpty());
}

void EditorTabView::rebuildContent(const ResultTabKey& effective) {
  // The grid follows its buffer itself: rebuild only when what is shown changes kind.
  std::string key;
  const EditorResult* result = nullptr;
  switch (effective.kind) {
    case ResultTabKey::Kind::message:
      key = "message";
      break;
    case ResultTabKey::Kind::summary:
      key = "summary";
      break;
    case ResultTabKey::Kind::result:
      result = document_->result(effective.id);
      if (!result) {
        key = "none";
        break;
      }
      key = "result:" + result->id.string();
      if (resultSubTab_ == ResultSubTab::info) {
        key += ":info";
      } else if (result->buffer->state().kind == StateKind::failed) {
        key += ":failed";
      } else if (EditorTabRules::planTree(*result) && !showPlanGrid_) {
        key += ":plan";
      } else {
        key += ":grid";
      }
      break;
  }
  bool cheap = key == "message" || key == "summary" || key.ends_with(":info");
  if (key == contentKey_ && !cheap) {
    if (result && grid_) updateGridOptions(*result);
    return;
  }
  contentKey_ = key;
  if (grid_) setAsideGridBody();
  QWidget* content = nullptr;
  if (key == "message") {
    content = makeMessageLog();
  } else if (key == "summary") {
    content = makeSummary();
  } else if (result) {
    content = resultSubTab_ == ResultSubTab::info ? makeResultInfo(*result) : makeResultBody(*result);
    if (resolvingID_ != result->id) {
      resolvingID_ = result->id;
      QPointer<EditorTabView> self(this);
      result->editing->resolve(result->sql, result->buffer, inputs_.objects, inputs_.catalog, [self] {
        if (self) self->scheduleRefresh();
      });
    }
  } else {
    content = new QWidget;
  }
  results_->setContent(content);
}

QWidget* EditorTabView::makeMessageLog() {
  auto* log = new QWidget;
  log->setObjectName(QStringLiteral("messageLog"));
  auto* column = new QVBoxLayout(log);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(8);
  int position = 0;
  for (const auto& result : document_->results) {
    ++position;
    auto* row = new QWidget(log);
    row->setObjectName(QStringLiteral("messageRow:%1").arg(position));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(statusDot(*result.buffer, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("[%1] ").arg(position) + QString::fromStdString(result.label()), row);
    title->setObjectName(QStringLiteral("messageTitle"));
    QFont mono = OrvelTheme::Typeface::fixedPitch();
    mono.setPointSizeF(mono.pointSizeF() * 0.85);
    title->setFont(mono);
    title->setForegroundRole(QPalette::PlaceholderText);
    auto* outcome = new QLabel(messageLine(*result.buffer), row);
    outcome->setObjectName(QStringLiteral("messageLine"));
    outcome->setFont(captionFont(outcome));
    outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (result.buffer->state().kind == StateKind::failed) outcome->setStyleSheet(QStringLiteral("color: #FF453A;"));
    texts->addWidget(title);
    texts->addWidget(outcome);
    line->addLayout(texts, 1);
    column->addWidget(row);
  }
  if (offersReconnect(inputs_) && std::any_of(document_->results.begin(), document_->results.end(), [](const auto& r) {
        return r.buffer->state().kind == StateKind::failed;
      })) {
    column->addWidget(QueryErrorView::reconnectButton(inputs_.onReconnect, log), 0, Qt::AlignLeft);
  }
  // What the failure left undone, so the user knows where the run stopped.
  if (!document_->skippedStatements.empty()) {
    QStringList lines;
    for (const auto& sql : document_->skippedStatements) {
      ++position;
      lines << QStringLiteral("[%1] ").arg(position) + QString::fromStdString(sql).simplified();
    }
    auto* skipped = new QLabel(L("Not run after the failure (%lld):", static_cast<long long>(lines.size())) +
                                   QLatin1Char('\n') + lines.join(QLatin1Char('\n')),
                               log);
    skipped->setObjectName(QStringLiteral("skippedStatements"));
    skipped->setTextFormat(Qt::PlainText);
    skipped->setWordWrap(true);
    skipped->setFont(captionFont(skipped));
    skipped->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(skipped);
  }
  column->addStretch(1);
  return scrolling(log, nullptr);
}

QWidget* EditorTabView::makeSummary() {
  auto summary = EditorTabRules::summary(document_->results);
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("summaryView"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(8);
  column->addWidget(summaryRow(L("Statements"), QString::number(summary.statements), view));
  column->addWidget(summaryRow(L("Succeeded"), QString::number(summary.statements - summary.failed), view));
  if (summary.failed >= 1) column->addWidget(summaryRow(L("Failed"), QString::number(summary.failed), view));
  column->addWidget(summaryRow(L("Result sets"), QString::number(summary.resultSets), view));
  column->addWidget(summaryRow(L("Rows returned"), QString::number(summary.rowsReturned), view));
  column->addWidget(summaryRow(L("Total time"), totalDurationText(document_->results), view));
  column->addStretch(1);
  return scrolling(view, nullptr);
}

QWidget* EditorTabView::makeResultInfo(const EditorResult& result) {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("resultInfo"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);
  auto heading = [&](const QString& text) {
    auto* label = new QLabel(text, view);
    label->setFont(captionFont(label));
    label->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(label);
  };
  heading(L("Query"));
  auto* sql = new QLabel(QString::fromStdString(result.sql), view);
  sql->setObjectName(QStringLiteral("infoSQL"));
  sql->setFont(OrvelTheme::Typeface::fixedPitch());
  sql->setWordWrap(true);
  sql->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  column->addWidget(sql);
  auto divider = [&] {
    auto* line = new QFrame(view);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
  };
  divider();
  heading(L("Columns"));
  for (const auto& meta : result.buffer->columns()) {
    auto* row = new QWidget(view);
    row->setObjectName(QStringLiteral("infoColumn"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(QString::fromStdString(meta.name), row);
    name->setFont(OrvelTheme::Typeface::fixedPitch());
    line->addWidget(name);
    line->addStretch(1);
    auto* type = new QLabel(QString::fromStdString(meta.declaredType), row);
    type->setForegroundRole(QPalette::PlaceholderText);
    line->addWidget(type);
    column->addWidget(row);
  }
  divider();
  column->addWidget(summaryRow(L("Rows"), QString::number(result.buffer->rowCount()), view));
  if (const auto& stats = result.buffer->stats()) {
    column->addWidget(summaryRow(L("Duration"), BufferStatusBar::format(stats->duration), view));
    if (stats->rowsAffected) column->addWidget(summaryRow(L("Affected"), QString::number(*stats->rowsAffected), view));
  }
  column->addStretch(1);
  return scrolling(view, nullptr);
}

QWidget* EditorTabView::makeResultBody(const EditorResult& result) {
  if (result.buffer->state().kind == StateKind::failed)
    return new QueryErrorView(result.buffer->state().message, offersReconnect(inputs_) ? inputs_.onReconnect : nullptr);
  if (auto plan = EditorTabRules::planTree(result); plan && !showPlanGrid_) return new ExplainTreeView(*plan);
  if (auto spare = std::exchange(spareGrid_, {}); spare.body) {
    grid_ = spare.grid;
    statusBar_ = spare.statusBar;
    grid_->setBuffer(result.buffer);
    statusBar_->setBuffer(result.buffer);
    updateGridOptions(result);
    spare.body->show();
    return spare.body;
  }
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("resultBody"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  grid_ = new DataGridView(result.buffer, body);
  grid_->setObjectName(QStringLiteral("resultGrid"));
  statusBar_ = new BufferStatusBar(result.buffer, body);
  column->addWidget(grid_, 1);
  column->addWidget(statusBar_);
  updateGridOptions(result);
  return body;
}

// Takes the shown grid body out of the pane and lets go of its result.
void EditorTabView::setAsideGridBody() {
  auto* body = results_->takeContent();
  body->setParent(this);
  body->hide();
  auto empty = ResultBuffer::make();
  grid_->setOptions({});
  grid_->setBuffer(empty);
  statusBar_->setBuffer(empty);
  statusBar_->setOptions({});
  spareGrid_ = {body, grid_, statusBar_};
  grid_ = nullptr;
  statusBar_ = nullptr;
}

void EditorTabView::updateGridOptions(const EditorResult& result) {
  if (!grid_ || !statusBar_) return;
  auto editing = result.editing;
  auto id = result.id;
  QPointer<EditorTabView> self(this);
  DataGridOptions options;
  options.isEditable = editing->resolvedTable().has_value();
  std::weak_ptr<ResultEditState> weak = editing;
  addStagingCallbacks(options, weak);
  options.onPasteRows = [weak] {
    auto text = QApplication::clipboard()->text();
    if (auto e = weak.lock(); e && !text.isEmpty()) e->pasteRows(text.toStdString());
  };
  options.copyFormats = {GridCopyFormat::csv, GridCopyFormat::json, GridCopyFormat::markdown};
  options.onCopy = [self, id](const std::vector<int>& rows, GridCopyFormat format) {
    if (!self) return;
    if (const auto* r = self->document_->result(id)) self->copyRows(*r, rows, format);
  };
  options.appendedRowCount = static_cast<int>(editing->insertedRows().size());
  options.onViewCell = [self, id](int row, int column) {
    if (!self) return;
    if (const auto* r = self->document_->result(id)) self->viewCell(*r, row, column);
  };
  grid_->setOptions(std::move(options));

  BufferStatusBarOptions bar;
  bar.showsProductionBadge = inputs_.isProduction;
  bar.pendingCount = editing->pendingCount();
  bar.isApplying = editing->isApplying();
  bar.applyError = editing->applyError();
  bar.readOnlyReason = editing->readOnlyReason();
  bar.canEdit = editing->changeSet().has_value() && !editing->pkColumns().empty();
  bar.onDiscard = [weak] {
    if (auto e = weak.lock()) e->discard();
  };
  bar.onApply = [self, id] {
    if (!self) return;
    if (const auto* r = self->document_->result(id)) self->applyResultEdits(*r);
  };
  statusBar_->setOptions(std::move(bar));
}

void EditorTabView::copyRows(const EditorResult& result, const std::vector<int>& rows, GridCopyFormat format) {
  const auto& buffer = *result.buffer;
  std::vector<Row> collected;
  for (int row : rows) {
    if (row >= 0 && static_cast<std::size_t>(row) < buffer.rowCount()) {
      collected.push_back(buffer.rows()[static_cast<std::size_t>(row)]);
    }
  }
  if (collected.empty()) return;
  std::string text;
  switch (format) {
    case GridCopyFormat::csv:
      text = ClipboardFormatter::csv(buffer.columns(), collected);
      break;
    case GridCopyFormat::json:
      text = ClipboardFormatter::json(buffer.columns(), collected);
      break;
    case GridCopyFormat::markdown:
      text = ClipboardFormatter::markdown(buffer.columns(), collected);
      break;
    case GridCopyFormat::sqlInsert:
      return;
  }
  auto* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(QString::fromStdString(text));
}

void EditorTabView::viewCell(const EditorResult& result, int row, int column) {
  viewerTarget_ = CellTarget::make(*result.buffer, row, column);
  if (!viewerTarget_) return;
  auto* sheet = new CellViewerSheet(viewerTarget_->value, viewerTarget_->columnName, false, nullptr, this);
  sheet->setObjectName(QStringLiteral("cellViewer"));
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<EditorTabView> self(this);
  connect(sheet, &QDialog::finished, this, [self] {
    if (self) self->viewerTarget_.reset();
  });
  sheet->open();
}

void EditorTabView::applyResultEdits(const EditorResult& result) {
  if (!inputs_.session) return;
  auto session = *inputs_.session;
  auto document = document_;
  result.editing->apply(session, [session, result, document](bool applied) {
    if (applied) document->rerun(result, session);
  });
}

void EditorTabView::saveForReplay(const EditorResult& result) {
  const auto& stats = result.buffer->stats();
  if (!inputs_.onSaveQueryReplay || !stats) return;
  double ms = EditorTabRules::milliseconds(stats->duration);
  QPointer<EditorTabView> self(this);
  inputs_.onSaveQueryReplay(result.sql, ms, [self](std::optional<EditorReplayComparison> comparison) {
    if (!self) return;
    self->replayComparison_ = comparison;
    self->justSavedReplay_ = true;
    self->refreshResults();
    QTimer::singleShot(2000, self, [self] {
      if (!self) return;
      self->justSavedReplay_ = false;
      self->refreshResults();
    });
  });
}

// MARK: - Texts

QString EditorTabView::autoLimitLabel(const std::optional<long long>& limit) {
  return limit ? QStringLiteral("LIMIT %1").arg(*limit) : QStringLiteral("LIMIT ∞");
}

QString EditorTabView::messageLine(const ResultBuffer& buffer) {
  const auto& stats = buffer.stats();
  QString suffix = stats ? QStringLiteral(" · ") + BufferStatusBar::format(stats->duration) : QString();
  switch (buffer.state().kind) {
    case StateKind::running:
      return L("Running…");
    case StateKind::complete:
      if (stats && stats->rowsAffected) return L("%lld row(s) affected", *stats->rowsAffected) + suffix;
      return L("%lld row(s) returned", static_cast<long long>(buffer.rowCount())) + suffix;
    case StateKind::cancelled:
      return L("Cancelled — kept %lld received rows", static_cast<long long>(buffer.rowCount()));
    case StateKind::failed:
      return QString::fromStdString(buffer.state().message);
  }
  return {};
}

QString EditorTabView::totalDurationText(const std::vector<EditorResult>& results) {
  return BufferStatusBar::format(EditorTabRules::summary(results).totalDuration);
}

QString EditorTabView::replayComparisonHelp(const std::optional<EditorReplayComparison>& comparison) {
  if (!comparison) return L("Save this run for later comparison");
  auto whole = [](double value) { return QString::number(static_cast<long long>(std::round(value))); };
  QString text = whole(comparison->laterMS) + QStringLiteral("ms (") + L("was") + QStringLiteral(" ") +
                 whole(comparison->earlierMS) + QStringLiteral("ms");
  if (!comparison->percentChange) return text + QStringLiteral(")");
  return text + QStringLiteral(", ") + whole(std::fabs(*comparison->percentChange)) + QStringLiteral("% ") +
         (comparison->deltaMS < 0 ? L("faster") : L("slower")) + QStringLiteral(")");
}

}  // namespace orvel
