/*
 * Turns a result buffer into a table of server sessions and runs the Kill action on them. Showing
 * the panel or reloading asks the model to load the process list with the shared buffer; the
 * buffer's signals then trigger a redraw, which maps, sorts and draws all rows anew. A kill goes
 * from the row's button through a confirmation to `terminate`, and killingPID_ holds the session's
 * id until the answer arrives. While it is set, no other kill can start.
 */
#include "OrvelUI/Views/Tools/ProcessListView.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "OrvelCore/EditorText.h"
#include "OrvelUI/Views/Commands/ShortcutKeys.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Tools/ToolPanelParts.h"

namespace orvel {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// The test for empty is needed because all_of is true for an empty range. "4711" passes; "-5" and
// "12a" do not.
bool ProcessRow::canKill() const {
  return !pid.empty() && std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ProcessRow::isBackground() const { return user.empty() || state.empty(); }

// Columns are looked up once for the whole buffer, and the first of several matching names wins. A
// result without a "user" or "state" column makes every row count as a background process, and one
// without "pid" makes no row killable.
std::vector<ProcessRow> processRows(const ResultBuffer& buffer) {
  auto position = [&](const char* name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < buffer.columns().size(); ++i)
      if (editortext::equalIgnoringCase(buffer.columns()[i].name, name)) return i;
    return std::nullopt;
  };
  auto pid = position("pid"), user = position("user"), db = position("db"), state = position("state"),
       query = position("query"), seconds = position("seconds");
  auto text = [](RowView row, std::optional<std::size_t> at) {
    // A row with fewer cells than there are columns also gives empty text.
    if (!at || *at >= row.size()) return std::string();
    return row[*at].displayString().value_or("");
  };
  std::vector<ProcessRow> rows;
  for (const auto& row : buffer.rows())
    rows.push_back({text(row, pid), text(row, user), text(row, db), text(row, state), text(row, query),
                    text(row, seconds)});
  return rows;
}

ProcessListView::ProcessListView(std::shared_ptr<WorkspaceViewModel> model, std::shared_ptr<ResultBuffer> buffer,
                                 std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), buffer_(std::move(buffer)) {
  setObjectName("processListView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = makeToolHeader("cpu", L("Processes"), this);
  auto* reloadButton = new QPushButton(themeSymbol("arrow.clockwise"), L("Reload"), header);
  reloadButton->setObjectName("processReload");
  // The panel's own key: the menu's Run (same default) is disabled while a tool tab is in front.
  QKeySequence reloadKey(Qt::CTRL | Qt::Key_R);
  reloadButton->setToolTip(withShortcut(L("Reload"), reloadKey));
  auto* reloadShortcut = new QShortcut(reloadKey, this);
  // The key works only while the focus is within this panel, so it does not take Ctrl+R from the
  // rest of the window.
  reloadShortcut->setContext(Qt::WidgetWithChildrenShortcut);
  connect(reloadShortcut, &QShortcut::activated, this, [this] { reload(); });
  connect(reloadButton, &QPushButton::clicked, this, [this] { reload(); });
  headerRow(header)->addWidget(reloadButton);
  layout->addWidget(header);

  body_ = new QStackedWidget(this);
  body_->addWidget(
      makeToolEmptyState("cpu", L("No active processes"), L("Running server sessions appear here"), body_));
  table_ = new QTableWidget(body_);
  table_->setObjectName("processTable");
  // Six text columns and an unnamed one for the Kill button. The widths below and the loops, span
  // and column numbers in `redraw` rely on this layout.
  table_->setColumnCount(7);
  table_->setHorizontalHeaderLabels({L("PID"), L("User"), L("DB"), L("State"), L("Query"), L("Sec"), QString()});
  // Narrow columns of their own widths for the short fields: what is left is the
  // statement's, whose text (or the kind of a server process) is what tells rows apart.
  const int widths[] = {70, 90, 90, 90, 0, 44, 52};
  // A width of 0 marks column 4, the statement, which is set to stretch below.
  for (int c = 0; c < 7; ++c)
    if (widths[c]) table_->horizontalHeader()->resizeSection(c, widths[c]);
  table_->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // One line a row, a long statement cut in its middle (its whole text is the tooltip).
  table_->setWordWrap(false);
  table_->setTextElideMode(Qt::ElideMiddle);
  body_->addWidget(table_);
  layout->addWidget(body_, 1);
  killError_ = new QLabel(this);
  killError_->setObjectName("processKillError");
  killError_->setStyleSheet(QStringLiteral("color: red; padding: 8px;"));
  killError_->setWordWrap(true);
  killError_->hide();
  layout->addWidget(killError_);

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(10, 10, 10, 10);
  count_ = new QLabel(this);
  count_->setObjectName("processCount");
  footer->addWidget(count_);
  footer->addStretch();
  auto* close = new QPushButton(L("Close"), this);
  close->setObjectName("toolClose");
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  // Escape clicks the button, so that both ways of closing run the same handler.
  connect(escape, &QShortcut::activated, close, &QPushButton::click);
  connect(close, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
    if (onClose) onClose();
  });
  footer->addWidget(close);
  layout->addLayout(footer);

  QPointer<ProcessListView> self(this);
  // The redraw waits for the next turn of the event loop, so the buffer is not read from within
  // its own change signal. The timer's context and the inner check cover a panel destroyed in the
  // meantime.
  auto later = [self] {
    QTimer::singleShot(0, self, [self] {
      if (self) self->redraw();
    });
  };
  watches_.push_back(buffer_->columnsChanged.connect(later));
  watches_.push_back(buffer_->rowsChanged.connect(later));
  redraw();
}

void ProcessListView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_->administration().loadProcessList(buffer_);
}

// Removes the message of an earlier failed kill, which merely showing the panel again does not do.
// The table itself changes only when the buffer signals.
void ProcessListView::reload() {
  killError_->hide();
  model_->administration().loadProcessList(buffer_);
}

void ProcessListView::redraw() {
  auto rows = processRows(*buffer_);
  // Client sessions go first, and the stable partition keeps the buffer's order within both
  // groups. After it, `clients` is also the index of the first background process, which the loop
  // below depends on.
  std::stable_partition(rows.begin(), rows.end(), [](const ProcessRow& row) { return !row.isBackground(); });
  auto clients = std::count_if(rows.begin(), rows.end(), [](const ProcessRow& row) { return !row.isBackground(); });
  bool background = clients < static_cast<long long>(rows.size());
  // A span stays with its position, so the old heading's span would merge the cells of whichever
  // session now lands on that row.
  table_->clearSpans();
  // `i` counts processes and `r` table rows, which part at the heading. Three clients and two
  // background processes make six rows: clients in 0 to 2, the heading in 3, the others in 4 and
  // 5.
  table_->setRowCount(static_cast<int>(rows.size()) + (background ? 1 : 0));
  int r = 0;
  for (std::size_t i = 0; i < rows.size(); ++i, ++r) {
    const auto& row = rows[i];
    if (static_cast<long long>(i) == clients) {
      // The heading of the server's own processes, across the whole row.
      for (int c = 0; c < 7; ++c) table_->removeCellWidget(r, c);
      auto* heading = new QTableWidgetItem(L("Background processes"));
      QFont bold = heading->font();
      bold.setBold(true);
      heading->setFont(bold);
      // Enabled but not selectable, as the heading stands for no session.
      heading->setFlags(Qt::ItemIsEnabled);
      heading->setData(Qt::UserRole, QStringLiteral("backgroundHeading"));
      table_->setItem(r, 0, heading);
      table_->setSpan(r, 0, 1, 7);
      ++r;
    }
    const std::string* cells[] = {&row.pid, &row.user, &row.db, &row.state, &row.query, &row.seconds};
    for (int c = 0; c < 6; ++c) {
      auto* item = new QTableWidgetItem(q(*cells[c]));
      if (c == 4) {
        item->setText(item->text().simplified());  // one line: a statement's line breaks as spaces
        item->setToolTip(q(row.query));
      }
      table_->setItem(r, c, item);
    }
    if (row.isBackground()) {
      // Setting an item does not remove a cell's widget, so a Kill button left from an earlier
      // redraw would stay on this row.
      table_->removeCellWidget(r, 6);
      table_->setItem(r, 6, new QTableWidgetItem);
      continue;
    }
    auto* kill = new QPushButton(killingPID_ == row.pid ? L("Stopping\xE2\x80\xA6") : L("Kill"), table_);
    kill->setObjectName("processKill");
    kill->setFlat(true);
    kill->setStyleSheet(QStringLiteral("color: red;"));
    // All Kill buttons are disabled while one termination is running, not just the one that reads
    // "Stopping".
    kill->setEnabled(row.canKill() && !killingPID_);
    // The id is copied because `rows` ends with this function, and so the button keeps its own
    // session however the table is reordered.
    connect(kill, &QPushButton::clicked, this, [this, pid = row.pid] { this->kill(pid); });
    table_->setCellWidget(r, 6, kill);
  }
  body_->setCurrentIndex(rows.empty() ? 0 : 1);
  long long others = static_cast<long long>(rows.size()) - clients;
  QString count = L("1 session", "%lld sessions", clients);
  if (background)
    count += QStringLiteral(" \u00b7 ") + L("1 background process", "%lld background processes", others);
  count_->setText(count);
}

// The id is checked again here, since this method is public and can be called without the button.
void ProcessListView::kill(const std::string& pid) {
  if (killingPID_ || !ProcessRow{pid}.canKill()) return;
  QPointer<ProcessListView> self(this);
  bool production = model_->connection().isProductionSession();
  confirmDestructive(
      this, L("Terminate session %@?", q(pid)),
      L("The session's running statement is stopped and its connection closed. Uncommitted work in it is lost."),
      L("Kill"),
      [self, pid] {
        if (self) self->terminate(pid);
      },
      production ? q(pid) : QString());
}

// The id is stored before the redraw, so that the buttons are already disabled when the request
// goes out.
void ProcessListView::terminate(const std::string& pid) {
  killingPID_ = pid;
  redraw();
  QPointer<ProcessListView> self(this);
  model_->administration().killSession(pid, [self](std::optional<std::string> failure) {
    // The answer may come after the panel has been closed.
    if (!self) return;
    // Reset before the redraw below, which would otherwise leave the buttons disabled. This
    // happens on failure too, so the user can try again; only a success loads the list again.
    self->killingPID_.reset();
    self->killError_->setText(failure ? q(*failure) : QString());
    self->killError_->setVisible(failure.has_value());
    if (!failure) self->model_->administration().loadProcessList(self->buffer_);
    self->redraw();
  });
}

}  // namespace orvel
