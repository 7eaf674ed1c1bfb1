/*
 * Builds the widget in the results pane for the chosen result tab and wires the grid's actions
 * back to the document. rebuildContent() reduces the choice to a text key and replaces the widget
 * only when that key changes or the content is cheap to make. A grid for a running statement is
 * made and shown in separate steps by installPendingContent(), with pendingBody_ and
 * pendingContent_ holding the state in between. One grid body is reused: setAsideGridBody() parks
 * it in spareGrid_ and makeResultBody() takes it out again. The grid's callbacks refer to a result
 * by id or weakly, since it can be gone when they run.
 */
#include "OrvelUI/Views/Editor/EditorTabView.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelCore/QueryService.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"
#include "OrvelUI/Views/Editor/EditorTabViewParts.h"
#include "OrvelUI/Views/Editor/PlanTreeView.h"
#include "OrvelUI/Views/Editor/QueryResultContainerView.h"
#include "OrvelUI/Views/Editor/QueryResultErrorView.h"
#include "OrvelUI/Views/Grids/BufferStatusBar.h"
#include "OrvelUI/Views/Grids/CellViewerSheet.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/Grids/GridCopy.h"
#include "OrvelUI/Views/Grids/StagingGridOptions.h"

// What the results pane shows: the message log, the summary, a result's info, its grid
// (kept aside for reuse), plan tree or error, and what the grid's actions do.

namespace orvel {

namespace {

using editortab::captionFont;
using editortab::dotColor;
using editortab::stateName;
using editortab::StateKind;

// A session whose stopped statement's server never answered runs nothing more: a failure
// then offers to open the connection anew.
bool offersReconnect(const EditorTabInputs& inputs) {
  return inputs.onReconnect && inputs.session && QueryService::isBroken(*inputs.session);
}

QLabel* statusDot(const ResultBuffer& buffer, QWidget* parent) {
  auto* dot = new QLabel(parent);
  dot->setObjectName(QStringLiteral("statusDot"));
  dot->setFixedSize(6, 6);
  dot->setProperty("state", stateName(buffer.state().kind));
  dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(dotColor(buffer.state().kind).name()));
  return dot;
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
  // Lets the content follow the area's width; at a fixed size the wrapped labels would not reflow.
  area->setWidgetResizable(true);
  area->setWidget(content);
  return area;
}

}  // namespace

void EditorTabView::rebuildContent(const ResultTabKey& effective) {
  // The grid follows its buffer itself: rebuild only when what is shown changes kind.
  std::string key;
  // Stays null for the message log, the summary and a result the document does not find; the later
  // steps test it for that reason.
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
      // The key carries the result's id and its form, so a running grid whose statement fails goes
      // from ":grid" to ":failed" and is rebuilt, while new rows alone leave the key as it is.
      // Info is tested first and so can be shown for a failed result too.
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
  // These are plain labels filled once, so they are made again on each call to stay current; a
  // grid, plan tree or error stays until its key changes.
  bool cheap = key == "message" || key == "summary" || key.ends_with(":info");
  if (key == contentKey_ && !cheap) {
    if (result && grid_) updateGridOptions(*result);
    return;
  }
  contentKey_ = key;
  pendingBody_.reset();      // replaced before it was made
  installPendingContent();  // what is set aside or replaced is what the pane holds
  // Needs the previous step: if the grid body were still in pendingContent_, takeContent() would
  // remove whatever the pane held and not the body that grid_ belongs to.
  if (grid_) setAsideGridBody();
  // The id test asks for resolving once while the same result is shown. The callback schedules a
  // refresh, so without the test the info page, which is rebuilt on each call, could resolve and
  // refresh over and over.
  if (result && resolvingID_ != result->id) {
    resolvingID_ = result->id;
    QPointer<EditorTabView> self(this);
    result->editing->resolve(
        result->sql, result->buffer, inputs_.objects, inputs_.catalog,
        [self] {
          if (self) self->scheduleRefresh();
        },
        sqlRules());
  }
  bool streamingGrid = result && key.ends_with(":grid") && result->buffer->state().kind == StateKind::running;
  // With no spare to reuse, only the id is noted: installPendingContent() makes the grid body
  // later, so this call returns without that cost.
  if (streamingGrid && !spareGrid_.body) {
    pendingBody_ = result->id;
    contentTimer_.start();
    return;
  }
  QWidget* content = nullptr;
  if (key == "message") {
    content = makeMessageLog();
  } else if (key == "summary") {
    content = makeSummary();
  } else if (result) {
    content = resultSubTab_ == ResultSubTab::info ? makeResultInfo(*result) : makeResultBody(*result);
  } else {
    content = new QWidget;
  }
  if (streamingGrid) {
    content->hide();  // a spare body is still the tab's own child until then
    pendingContent_.reset(content);
    contentTimer_.start();
    return;
  }
  results_->setContent(content);
}

// Takes one step for each call. A noted id is turned into a hidden body and the timer is started
// again; the next call moves that body into the pane. rebuildContent() clears pendingBody_ before
// calling, so from there only the second step can happen.
void EditorTabView::installPendingContent() {
  contentTimer_.stop();
  // Emptied as it is read, so an id is tried once; if the document does not find the result,
  // nothing is made and the pane keeps what it has.
  if (auto id = std::exchange(pendingBody_, std::nullopt)) {
    // Made on this turn, laid out and painted in the pane on the next.
    if (const auto* result = document_->result(*id)) {
      auto* content = makeResultBody(*result);
      content->hide();
      pendingContent_.reset(content);
      contentTimer_.start();
    }
    return;
  }
  if (!pendingContent_) return;
  // Released before it is handed over, so that pendingContent_ does not delete a widget the pane
  // now holds. It was hidden explicitly, and Qt keeps such a widget hidden inside a visible parent
  // until show() is called.
  auto* content = pendingContent_.release();
  results_->setContent(content);
  content->show();
}

QWidget* EditorTabView::makeMessageLog() {
  auto* log = new QWidget;
  log->setObjectName(QStringLiteral("messageLog"));
  auto* column = new QVBoxLayout(log);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(8);
  // Counts on through the skipped statements below: after three results, two skipped ones are
  // numbered [4] and [5].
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
      // simplified() folds line breaks and runs of spaces into single spaces, so that a statement
      // written over several lines makes one entry in the list.
      lines << QStringLiteral("[%1] ").arg(position) + QString::fromStdString(sql).simplified();
    }
    auto* skipped = new QLabel(L("Not run after the failure (%lld):", static_cast<long long>(lines.size())) +
                                   QLatin1Char('\n') + lines.join(QLatin1Char('\n')),
                               log);
    skipped->setObjectName(QStringLiteral("skippedStatements"));
    // By default a QLabel guesses its format from the text, and a statement containing tags could
    // be rendered as rich text.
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
  // heading() and divider() append to the column as they are called, so the order of the calls is
  // the order on the page.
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

// Tests failure, then plan, then grid, in the same order as the key in rebuildContent(); if the
// two differed, the pane would hold a widget its key does not describe. Only the grid path sets
// grid_ and statusBar_.
QWidget* EditorTabView::makeResultBody(const EditorResult& result) {
  if (result.buffer->state().kind == StateKind::failed)
    return new QueryErrorView(result.buffer->state().message, offersReconnect(inputs_) ? inputs_.onReconnect : nullptr);
  if (auto plan = EditorTabRules::planTree(result); plan && !showPlanGrid_) return new ExplainTreeView(*plan);
  // The exchange empties spareGrid_, so the one body cannot be handed out twice. A reused grid
  // keeps the signal connection made when it was created, so none is added here.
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
  // A long copy of the grid's rows is stopped as a statement is: Stop, or Escape.
  connect(grid_, &DataGridView::copyRunningChanged, this, [this] { refreshToolbar(); });
  statusBar_ = new BufferStatusBar(result.buffer, body);
  column->addWidget(grid_, 1);
  column->addWidget(statusBar_);
  updateGridOptions(result);
  return body;
}

// Takes the shown grid body out of the pane and lets go of its result.
void EditorTabView::setAsideGridBody() {
  // The body is moved under the tab and hidden first, so that it has a parent while it is out of
  // the pane. The empty buffer then replaces the result's, and the cleared options drop the
  // callbacks made for it.
  auto* body = results_->takeContent();
  body->setParent(this);
  body->hide();
  auto empty = ResultBuffer::make();
  grid_->setOptions({});
  grid_->setBuffer(empty);
  statusBar_->setBuffer(empty);
  statusBar_->setOptions({});
  spareGrid_ = {body, grid_, statusBar_};
  // rebuildContent() and updateGridOptions() take a null grid_ to mean that no grid is shown.
  grid_ = nullptr;
  statusBar_ = nullptr;
}

// Runs for a new or reused body and whenever rebuildContent() keeps the grid, so that pending
// counts and errors stay current. Callbacks that need the result look it up by id when they run,
// and do nothing if it is gone.
void EditorTabView::updateGridOptions(const EditorResult& result) {
  if (!grid_ || !statusBar_) return;
  auto editing = result.editing;
  auto id = result.id;
  QPointer<EditorTabView> self(this);
  DataGridOptions options;
  options.isEditable = editing->resolvedTable().has_value();
  // Held weakly so that options stored in the grid do not keep a result's edit state alive.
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
  // A plan's lines are what it says: each column as wide as its longest line (the grid
  // scrolls sideways past its width), once for each plan, so that a width the user sets stays.
  if (fittedPlan_ != id && EditorTabRules::planTree(result)) {
    fittedPlan_ = id;
    grid_->resizeColumnsToContents();
  }

  BufferStatusBarOptions bar;
  bar.showsProductionBadge = inputs_.isProduction;
  bar.pendingCount = editing->pendingCount();
  bar.isApplying = editing->isApplying();
  bar.applyError = editing->applyError();
  bar.readOnlyReason = editing->readOnlyReason();
  // Needs a change set and at least one entry in pkColumns(), while the grid's isEditable asks for
  // a resolved table.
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
  // No INSERT statements here: an editor's result names no table. The menu was the shown
  // grid's, which shows a long copy's progress.
  GridCopy::copyRows(rows, format, *result.buffer, std::nullopt, nullptr, grid_);
}

void EditorTabView::viewCell(const EditorResult& result, int row, int column) {
  // Kept in a member because open() returns at once while the sheet is still up; it is cleared
  // when the sheet finishes. A cell that gives no target opens nothing.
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
  // Captures the result, session and document and not the view, so the rerun does not depend on
  // the tab still being there. Only a successful apply runs the statement again.
  result.editing->apply(session, [session, result, document](bool applied) {
    if (applied) document->rerun(result, session);
  });
}

void EditorTabView::saveForReplay(const EditorResult& result) {
  const auto& stats = result.buffer->stats();
  // Without stats there is no duration to save, so such a result is passed over.
  if (!inputs_.onSaveQueryReplay || !stats) return;
  double ms = EditorTabRules::milliseconds(stats->duration);
  QPointer<EditorTabView> self(this);
  inputs_.onSaveQueryReplay(result.sql, ms, [self](std::optional<EditorReplayComparison> comparison) {
    if (!self) return;
    self->replayComparison_ = comparison;
    self->justSavedReplay_ = true;
    self->refreshResults();
    // The mark that the replay was just saved lasts two seconds, then a second refresh takes it
    // away. With self as the context, Qt drops the call if the view is destroyed first.
    QTimer::singleShot(2000, self, [self] {
      if (!self) return;
      self->justSavedReplay_ = false;
      self->refreshResults();
    });
  });
}
// An affected count wins over the row count, so a finished statement that reports 3 affected rows
// says so even if its buffer is empty. The duration is added only to finished statements; a
// cancelled one tells how many rows were kept.
QString EditorTabView::messageLine(const ResultBuffer& buffer) {
  const auto& stats = buffer.stats();
  QString suffix = stats ? QStringLiteral(" · ") + BufferStatusBar::format(stats->duration) : QString();
  switch (buffer.state().kind) {
    case StateKind::running:
      return L("Running…");
    case StateKind::complete:
      if (stats && stats->rowsAffected) return L("1 row affected", "%lld row(s) affected", *stats->rowsAffected) + suffix;
      return L("1 row returned", "%lld row(s) returned", static_cast<long long>(buffer.rowCount())) + suffix;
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
}  // namespace orvel
