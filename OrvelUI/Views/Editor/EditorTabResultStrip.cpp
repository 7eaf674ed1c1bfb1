#include "OrvelUI/Views/Editor/EditorTabView.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QToolButton>

#include "OrvelCore/ReadOnlyStatement.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Editor/EditorTabViewParts.h"
#include "OrvelUI/Views/Editor/QueryResultContainerView.h"
#include "OrvelUI/Views/Editor/QueryTabToolbar.h"
#include "OrvelUI/Views/Grids/ExportPanel.h"
#include "OrvelUI/Views/Grids/SQLExportOptionsSheet.h"
#include "OrvelUI/Views/Grids/VisualizeResultView.h"

// The results pane's frame: the strip of result tabs, the header's sub-tabs and actions
// (export, chart, plan toggle, replay), and when the pane is rebuilt.

namespace orvel {

namespace {

using editortab::captionFont;
using editortab::dotColor;
using editortab::stateName;
using editortab::StateKind;

QString chipStyle(bool selected) {
  return selected ? QStringLiteral("QToolButton { background: rgba(10,132,255,41); border: none; border-radius: 5px; "
                                   "padding: 4px 9px; }")
                  : QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 5px; "
                                   "padding: 4px 9px; }");
}

QFrame* verticalDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::VLine);
  line->setFixedHeight(14);
  return line;
}

// Takes the row's items from `keep` on out at once; a clicked button may still be on the
// stack, so their widgets are deleted later.
void trimRow(QLayout* row, int keep) {
  while (auto* item = row->takeAt(keep)) {
    if (auto* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
}

void clearRow(QLayout* row) { trimRow(row, 0); }

void showRow(QLayout* row, bool shown) {
  for (int i = 0; i < row->count(); ++i)
    if (auto* widget = row->itemAt(i)->widget()) widget->setVisible(shown);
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

// The export's status among the header actions: as wide as its text up to a limit, and
// narrower, elided, when the bar has no room; the result tabs keep theirs. Its whole text
// is the tooltip.
class ExportStatusLabel : public QLabel {
 public:
  static constexpr int widest = 420;
  void showStatus(const QString& text) {
    full_ = text;
    setToolTip(text);
    elide();
    updateGeometry();
  }
  QSize sizeHint() const override {
    return {std::min(widest, fontMetrics().horizontalAdvance(full_) + 2), QLabel::sizeHint().height()};
  }
  QSize minimumSizeHint() const override {
    return {std::min(sizeHint().width(), fontMetrics().averageCharWidth() * 6), QLabel::minimumSizeHint().height()};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    elide();
  }

 private:
  void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(1, width()))); }
  QString full_;
};

void showSymbol(QToolButton* button, const QString& symbol) {
  if (button->property(symbolProperty).toString() != symbol) setSymbol(button, symbol);
}

}  // namespace

// MARK: - Results pane

void EditorTabView::scheduleRefresh() {
  if (!refreshTimer_.isActive()) refreshTimer_.start();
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
  if (exportSQLAction_) exportSQLAction_->setEnabled(result->buffer->rowCount() > 0);
      if (chartAction_) chartAction_->setEnabled(EditorTabRules::canChart(*result->buffer));
    }
  }
  if (contentKey_ == "summary" || contentKey_.ends_with(":info")) rebuildContent(effective);
}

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
  // A run again brings new results under the same labels: the chips whose labels stay
  // are kept, with their keys replaced, and find their key when pressed. Chips beyond the
  // results, while a run has none yet, wait hidden for the results to come.
  std::size_t kept = 0;
  while (kept < tabs.size() && kept < resultChips_.size() && tabs[kept].label == resultChips_[kept].label) {
    resultChips_[kept].key = tabs[kept].key;
    resultChips_[kept].button->show();
    ++kept;
  }
  if (kept == tabs.size()) {
    for (std::size_t i = kept; i < resultChips_.size(); ++i) resultChips_[i].button->hide();
  } else if (kept < resultChips_.size()) {
    trimRow(results_->tabs(), static_cast<int>(kept));
    resultChips_.resize(kept);
  }
  for (std::size_t index = kept; index < tabs.size(); ++index) {
    const auto& tab = tabs[index];
    auto* button = new QToolButton;
    button->setObjectName(tab.name);
    button->setText(tab.label);
    button->setFont(captionFont(this));
    if (!tab.buffer) setSymbol(button, tab.icon);
    button->setIconSize(QSize(8, 8));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(button, &QToolButton::clicked, this, [this, index] {
      if (index < resultChips_.size()) selectResultTab(resultChips_[index].key);
    });
    results_->tabs()->addWidget(button);
    resultChips_.push_back({tab.key, tab.label, button});
  }
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    auto* button = resultChips_[i].button;
    showChipSelected(button, tabs[i].key == effective);
    if (tabs[i].key == effective) results_->showTab(button);
    if (tabs[i].buffer) showChipState(button, tabs[i].buffer->state().kind);
  }
}

namespace {

// The result maps to one table and its columns have been read (or could not be), so that
// the SQL export's sheet knows whether it can offer the CREATE statements.
bool sqlExportReady(const ResultEditState& editing) {
  return editing.resolvedTable() && (editing.tableDetail() || editing.readOnlyReason());
}

}  // namespace

void EditorTabView::refreshHeaderActions(const ResultTabKey& effective) {
  const EditorResult* result =
      effective.kind == ResultTabKey::Kind::result ? document_->result(effective.id) : nullptr;
  std::optional<HeaderActionsShape> shape;
  if (result) {
    bool data = resultSubTab_ == ResultSubTab::data;
    headerResult_ = result->id;
    shape = HeaderActionsShape{resultSubTab_, data && result->editing->resolvedTable().has_value(),
                               data && EditorTabRules::planTree(*result).has_value(),
                               data && inputs_.onSaveQueryReplay && result->buffer->stats().has_value(),
                               data && inputs_.session && !inputs_.session->holdsTablesOnly() &&
                                   sqlExportReady(*result->editing)};
  }
  if (shape != headerShape_) {
    // Hidden while no result is chosen, and shown again as it was when the next result
    // (a run again) has the same shape.
    headerShape_ = shape;
    if (!shape || shape == builtHeaderShape_) {
      showRow(results_->headerActions(), shape.has_value());
      if (shape) showExportStatus(exportStatusText_);  // shown only while it says something
    } else {
      clearRow(results_->headerActions());
      planToggle_ = exportAction_ = exportSQLAction_ = chartAction_ = saveReplay_ = nullptr;
      exportStatus_ = nullptr;
      builtHeaderShape_ = shape;
      buildHeaderActions();
    }
  }
  if (!result) return;
  if (planToggle_) {
    showSymbol(planToggle_, showPlanGrid_ ? QStringLiteral("arrow.triangle.branch") : QStringLiteral("tablecells"));
    planToggle_->setToolTip(showPlanGrid_ ? L("Show Plan Tree") : L("Show Grid"));
    planToggle_->setAccessibleName(planToggle_->toolTip());
  }
  if (exportAction_) exportAction_->setEnabled(result->buffer->rowCount() > 0);
  if (exportSQLAction_) exportSQLAction_->setEnabled(result->buffer->rowCount() > 0);
  if (chartAction_) chartAction_->setEnabled(EditorTabRules::canChart(*result->buffer));
  if (saveReplay_) {
    showSymbol(saveReplay_, justSavedReplay_ ? QStringLiteral("checkmark") : QStringLiteral("clock.badge.checkmark"));
    saveReplay_->setToolTip(replayComparisonHelp(replayComparison_));
  }
}

// The buttons of one shape; what they show that changes within it is set by the caller.
void EditorTabView::buildHeaderActions() {
  auto* row = results_->headerActions();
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
    auto findResult = [this]() { return document_->result(headerResult_); };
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
    connect(exportAction_, &QToolButton::clicked, this, [this] { exportResult(headerResult_); });
    exportStatus_ = new ExportStatusLabel;
    exportStatus_->setObjectName(QStringLiteral("exportStatus"));
    exportStatus_->setFont(captionFont(this));
    exportStatus_->setMaximumWidth(ExportStatusLabel::widest);
    showExportStatus(exportStatusText_);
    row->addWidget(exportStatus_);
    row->addWidget(exportAction_);
    if (headerShape_->exportSQL) {
      exportSQLAction_ =
          iconAction(QStringLiteral("exportSQLAction"), QStringLiteral("doc.text"), L("Export SQL…"), nullptr);
      connect(exportSQLAction_, &QToolButton::clicked, this, [this] { exportResultSQL(headerResult_); });
      row->addWidget(exportSQLAction_);
    }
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
// result's buffer stays alive with the export, so the tab may close meanwhile. A result the
// row limit cut, of a statement that only reads, may be exported whole: the statement runs
// again for the file, streamed into it without passing through the grid.
void EditorTabView::exportResult(const Uuid& resultID) {
  const auto* result = document_->result(resultID);
  if (!result) return;
  QPointer<EditorTabView> self(this);
  auto done = [self](std::optional<std::string> message) {
    if (self && message) self->showExportStatus(QString::fromStdString(*message));
  };
  auto progress = [self](long long rows) {
    if (self) self->showExportStatus(L("Exporting\u2026 %lld rows written", rows));
  };
  if (result->wasCutByRowLimit() && inputs_.session &&
      isSingleReadStatement(result->sql, inputs_.session->config.driver)) {
    const std::string sql = result->sql;
    const Session session = *inputs_.session;
    const auto answer = askToExportEveryRow(static_cast<long long>(result->buffer->rowCount()));
    if (!self || answer == CutResultExport::cancelled) return;
    if (answer == CutResultExport::everyRow) {
      showExportStatus({});
      return ExportPanel::presentQuery(sql, session, QStringLiteral("export.csv"), this, done, progress,
                                       /*onlyEffectFree=*/true);
    }
    result = document_->result(resultID);  // the question let the window go on meanwhile
    if (!result) return;
  }
  showExportStatus({});  // what an earlier export said no longer holds
  ExportPanel::present(*result->buffer, this, done, progress);
}

EditorTabView::CutResultExport EditorTabView::askToExportEveryRow(long long rowsShown) {
  QMessageBox alert(QMessageBox::Question, QStringLiteral("DizuvAD"),
                    L("The result holds the first %lld rows: the row limit left the rest out.", rowsShown),
                    QMessageBox::NoButton, this);
  alert.setObjectName("exportCutResultAlert");
  alert.setInformativeText(
      L("Export every row by running the statement again for the file, or only the rows shown."));
  auto* every = alert.addButton(L("Export All Rows"), QMessageBox::AcceptRole);
  every->setObjectName("exportEveryRow");
  auto* shown = alert.addButton(L("Export Rows Shown"), QMessageBox::AcceptRole);
  shown->setObjectName("exportRowsShown");
  alert.addButton(L("Cancel"), QMessageBox::RejectRole);
  alert.setDefaultButton(every);
  alert.exec();
  if (alert.clickedButton() == every) return CutResultExport::everyRow;
  if (alert.clickedButton() == shown) return CutResultExport::rowsShown;
  return CutResultExport::cancelled;
}

// The rows the result holds, as INSERT statements into the table they were read from; the
// CREATE statements, when asked for, are those of a design of the table's detail.
void EditorTabView::exportResultSQL(const Uuid& resultID) {
  const auto* result = document_->result(resultID);
  if (!result || !inputs_.session) return;
  // Copies: the result may be replaced while the sheet is open.
  auto table = result->editing->resolvedTable();
  if (!table) return;
  auto detail = result->editing->tableDetail();
  auto buffer = result->buffer;
  auto options = SQLExportOptionsSheet::ask(table->name, detail.has_value(), this);
  if (!options || !inputs_.session) return;  // cancelled, or disconnected meanwhile
  QPointer<EditorTabView> self(this);
  showExportStatus({});
  auto dialect = inputs_.session->dialect;
  // The table is created with the result's columns alone, which its rows fill.
  std::vector<std::string> columns;
  for (const auto& column : buffer->columns()) columns.push_back(column.name);
  ExportPanel::presentSQL(
      *buffer, *table, dialect, options->batchSize, options->ddlHeader(detail, *dialect, columns), this,
      [self](std::optional<std::string> message) {
        if (self && message) self->showExportStatus(QString::fromStdString(*message));
      },
      [self](long long rows) {
        if (self) self->showExportStatus(L("Exporting\u2026 %lld rows written", rows));
      },
      options->ddlFooter(detail, *dialect, columns));
}

void EditorTabView::showExportStatus(const QString& text) {
  exportStatusText_ = text;
  if (!exportStatus_) return;
  static_cast<ExportStatusLabel*>(exportStatus_)->showStatus(text);
  exportStatus_->setVisible(headerShape_.has_value() && !text.isEmpty());
}
}  // namespace orvel
