/*
 * Builds a collection tab around one shared CollectionTabState and keeps its widgets in step with
 * that state's result buffer. The buffer's changed signal leads to refresh, which updates the
 * mirror behind the grid, sets the buttons and swaps the grid with the error panel. Inserts, edits
 * and deletes become change sets that go through writeAll, which runs them as a batch, puts the
 * outcome in the status bar and starts the read again. The callbacks hold a QPointer to the tab,
 * because a sheet, a signal or a write can answer after the tab is gone.
 */
#include "OrvelUI/Views/DataSource/CollectionTabView.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPointer>
#include <QProgressBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "OrvelPlatform/UserDefaults.h"
#include "OrvelUI/Views/DataSource/DataSourceStatusBar.h"
#include "OrvelUI/Views/Editor/QueryResultErrorView.h"
#include "OrvelUI/Views/Grids/DocumentCellViewerSheet.h"
#include "OrvelUI/Views/Grids/DocumentGridView.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedControls.h"

namespace orvel {
namespace {

const char* const showButtonLabelsKey = "orvel.showButtonLabels";

// Null, an empty string and an empty object count as no identity. Other values pass, so a point
// whose id is the number 0 can still be changed.
bool emptyIdentity(const OrvelDocument& id) {
  return id.isNull() || (id.kind() == OrvelDocument::Kind::string && id.stringValue().empty()) ||
         (id.kind() == OrvelDocument::Kind::object && id.objectValue().empty());
}

std::string noIdentity(const std::string& key) {
  return "The document has no \"" + key + "\", so it cannot be changed on its own; nothing was written.";
}

// What the writes did, one part per kind of write that was applied; empty when none was.
QString confirmation(const DataSourceWriteReport& report, DataSourceKind kind) {
  bool points = kind == DataSourceKind::vector;
  struct Part {
    std::size_t count;
    const char* one;
    const char* many;
  };
  // The order of this table is the order of the text. In a document store, 2 inserted, 0 updated
  // and 1 deleted read "Inserted 2 documents, Deleted 1 document" in English, as a zero count is
  // skipped.
  const Part parts[] = {
      {report.inserted, points ? "Inserted 1 point" : "Inserted 1 document",
       points ? "Inserted %lld points" : "Inserted %lld documents"},
      {report.updated, points ? "Updated 1 point" : "Updated 1 document",
       points ? "Updated %lld points" : "Updated %lld documents"},
      {report.deleted, points ? "Deleted 1 point" : "Deleted 1 document",
       points ? "Deleted %lld points" : "Deleted %lld documents"},
  };
  QStringList said;
  for (const auto& part : parts)
    if (part.count > 0) said << L(part.one, part.many, static_cast<long long>(part.count));
  return said.join(QStringLiteral(", "));
}

}  // namespace

CollectionTabView::CollectionTabView(CollectionTabInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName("collectionTab");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget(this);
  header->setObjectName("collectionHeader");
  header->setFixedHeight(24);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(6, 0, 6, 0);
  row->setSpacing(8);
  // Read once here, so the buttons are built with the value the setting has when the tab opens.
  bool labels = UserDefaults::standard().boolValue(showButtonLabelsKey, false);
  auto button = [&](const char* name, const char* symbol, const QString& title) {
    auto* b = new SharedIconButton(symbol, title, IconButtonStyle{13, labels, false}, header);
    b->setObjectName(name);
    b->setToolTip(title);
    row->addWidget(b);
    return b;
  };
  reload_ = button("reloadButton", "arrow.clockwise", L("Reload"));
  progress_ = new QProgressBar(header);
  progress_->setObjectName("runningIndicator");
  // A minimum and maximum of 0 make Qt draw a busy indicator instead of a percentage.
  progress_->setRange(0, 0);
  progress_->setFixedSize(16, 8);
  progress_->setTextVisible(false);
  row->addWidget(progress_);
  stop_ = button("stopButton", "stop.fill", L("Stop"));
  nextPage_ = button("nextPageButton", "chevron.right", L("Next Page"));
  insert_ = button("insertButton", "plus", L("Insert\xE2\x80\xA6"));
  row->addStretch(1);
  layout->addWidget(header);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  layout->addWidget(divider);

  results_ = new QStackedWidget(this);
  // A search hit's stored document and a point's payload show field by field, as a
  // document store's documents do.
  mirror_->spreadObjectsUnder(CollectionTabState::fieldsKey(inputs_.state->kind));
  grid_ = new DocumentGridView(mirror_, results_);
  grid_->setObjectName("collectionGrid");
  QPointer<CollectionTabView> self(this);
  grid_->setCallbacks(
      [self](int row) {
        if (self) self->viewDocument(row);
      },
      [self](const std::vector<int>& rows) {
        if (self) self->deleteRows(rows);
      });
  results_->addWidget(grid_);
  layout->addWidget(results_, 1);
  statusBar_ = new DataSourceStatusBar(inputs_.state->buffer, inputs_.isProduction, this);
  layout->addWidget(statusBar_);

  connect(reload_, &QAbstractButton::clicked, this, &CollectionTabView::reload);
  connect(stop_, &QAbstractButton::clicked, this, &CollectionTabView::stop);
  connect(nextPage_, &QAbstractButton::clicked, this, &CollectionTabView::nextPage);
  connect(insert_, &QAbstractButton::clicked, this, &CollectionTabView::insertDocument);
  auto* reloadKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
  // Limits the key to focus inside this tab, so that several open tabs do not compete for the same
  // shortcut.
  reloadKey->setContext(Qt::WidgetWithChildrenShortcut);
  connect(reloadKey, &QShortcut::activated, this, &CollectionTabView::reload);

  // Connected only once the widgets exist, since refresh uses them unchecked. The signal tells of
  // later changes only, hence the direct call to refresh that follows.
  watch_ = inputs_.state->buffer->changed.connect([self] {
    if (self) self->refresh();
  });
  refresh();
}

// A sheet still open goes with the tab, after this object is no tab any more: it must not
// report its end to it.
CollectionTabView::~CollectionTabView() {
  if (sheet_) QObject::disconnect(sheet_, nullptr, this, nullptr);
}

// A tab without a session counts as not writable.
bool CollectionTabView::canWrite() const { return inputs_.session && inputs_.session->capabilities.write; }

void CollectionTabView::mirror() { mirror_->mirror(*inputs_.state->buffer); }

void CollectionTabView::refresh() {
  using K = DataSourceResultBuffer::State::Kind;
  const auto& state = inputs_.state->buffer->state();
  bool running = state.kind == K::running;
  progress_->setVisible(running);
  // Stop also stays visible during a write batch, when no read may be running, because stop() acts
  // on both.
  stop_->setVisible(running || isWriting());
  nextPage_->setVisible(inputs_.state->kind != DataSourceKind::document);
  nextPage_->setEnabled(inputs_.state->hasNextPage());
  insert_->setEnabled(canWrite());
  mirror();
  if (state.kind == K::failed) {
    // The panel is rebuilt only when the message differs, so repeated signals for one failure keep
    // the same widget. The old panel goes through deleteLater and lives on until control returns
    // to the event loop.
    if (!error_ || error_->message() != state.message) {
      if (error_) error_->deleteLater();
      error_ = new QueryErrorView(state.message, nullptr, results_);
      error_->setObjectName("collectionError");
      results_->addWidget(error_);
    }
    results_->setCurrentWidget(error_);
  } else {
    results_->setCurrentWidget(grid_);
  }
}

void CollectionTabView::reload() {
  // The confirmation speaks of an earlier write, so a reload asked for by the user clears it. The
  // read that follows a write calls run() directly instead, which keeps the fresh confirmation on
  // show.
  statusBar_->setWriteConfirmation({});
  inputs_.state->run();
}

void CollectionTabView::stop() {
  inputs_.state->cancel();
  // The batch is only told to stop; batch_ stays set, and isWriting() true, until its report
  // arrives in writeAll.
  if (batch_) batch_->stop();
}

void CollectionTabView::nextPage() { inputs_.state->runNextPage(); }

void CollectionTabView::showSheet(DocumentCellViewerSheet* sheet) {
  sheet_ = sheet;
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<CollectionTabView> self(this);
  // Compares before clearing, because an older sheet may be destroyed after a newer one has been
  // stored in sheet_.
  connect(sheet, &QObject::destroyed, this, [self, sheet] {
    if (self && self->sheet_ == sheet) self->sheet_ = nullptr;
  });
  sheet->open();
}

void CollectionTabView::insertDocument() {
  if (!canWrite()) return;
  QPointer<CollectionTabView> self(this);
  // Copied into the callback, so the insert goes to the collection named when the sheet was
  // opened.
  std::string collection = inputs_.state->ref.name;
  showSheet(new DocumentCellViewerSheet(L("Insert Document").toStdString(), OrvelDocument::object({}), true,
                                        [self, collection](const OrvelDocument& typed) {
                                          if (self) self->writeAll({DataSourceChangeSet::Insert{collection, typed}});
                                        },
                                        this));
}

void CollectionTabView::viewDocument(int row) {
  const auto& items = inputs_.state->buffer->items();
  // Grid rows index the buffer's items directly, so a row the buffer no longer holds is ignored.
  if (row < 0 || static_cast<std::size_t>(row) >= items.size()) return;
  // A copy, since another read can replace the buffer's items while the sheet is open, and the
  // patch is worked out against what the user saw.
  OrvelDocument original = items[row];
  auto kind = inputs_.state->kind;
  OrvelDocument id = CollectionTabState::identity(original, kind);
  bool editable = canWrite();
  // Stays empty when the tab may not write, and the sheet is then opened as not editable.
  std::function<void(const OrvelDocument&)> save;
  if (editable) {
    QPointer<CollectionTabView> self(this);
    std::string collection = inputs_.state->ref.name;
    // The identity read now is the one updated, whatever the editor does to its key.
    save = [self, original, id, kind, collection](const OrvelDocument& edited) {
      if (!self) return;
      auto patch = CollectionTabState::editedPatch(original, edited, kind);
      if (!patch) return;  // saved as it was: no change
      // Without an identity no update is sent. The batch gets no changes and one refusal, so the
      // reason takes the same reporting path as a write.
      if (emptyIdentity(id)) {
        self->writeAll({}, {noIdentity(CollectionTabState::identityKey(kind))});
        return;
      }
      self->writeAll({DataSourceChangeSet::Update{collection, id, *patch}});
    };
  }
  showSheet(new DocumentCellViewerSheet(inputs_.state->ref.name, original, editable, save, this));
}

void CollectionTabView::deleteRows(const std::vector<int>& rows) {
  // Every identity is read before the first write: the reloads that follow a write must
  // not shift which documents the later deletes name.
  std::vector<int> order = rows;
  // Sorting puts equal rows side by side, which std::unique needs to remove them. A selection of
  // 2, 5, 2 becomes 5, 2, so each document is deleted once.
  std::sort(order.begin(), order.end(), std::greater<>());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  const auto& items = inputs_.state->buffer->items();
  auto kind = inputs_.state->kind;
  std::vector<DataSourceChangeSet> changes;
  std::vector<std::string> refusals;
  for (int row : order) {
    if (row < 0 || static_cast<std::size_t>(row) >= items.size()) continue;
    auto id = CollectionTabState::identity(items[row], kind);
    // A row without an identity does not hold up the others: of three valid rows with one lacking
    // its key, two deletes and one refusal are passed on.
    if (emptyIdentity(id)) {
      refusals.push_back(noIdentity(CollectionTabState::identityKey(kind)));
    } else {
      changes.push_back(DataSourceChangeSet::Delete{inputs_.state->ref.name, id});
    }
  }
  writeAll(std::move(changes), std::move(refusals));
}

// Runs the changes as one batch and reports when it ends. The refusals are messages for changes
// that were never attempted; changes may be empty when there are only refusals.
void CollectionTabView::writeAll(std::vector<DataSourceChangeSet> changes, std::vector<std::string> refusals) {
  QPointer<CollectionTabView> self(this);
  auto write = inputs_.onWrite;
  if (!write) {
    write = [](const DataSourceChangeSet&, std::function<void(DataSourceWriteOutcome)> done) {
      done(DataSourceWriteOutcome::failed("No connection"));
    };
  }
  statusBar_->setWriteConfirmation({});
  auto batch = DataSourceWriteBatch::run(std::move(changes), write, [self](DataSourceWriteReport report) {
    if (!self) return;
    // Cleared before run(), so that the refreshes caused by the new read no longer count the tab
    // as writing and can hide Stop.
    self->batch_ = nullptr;
    self->writeError_ = report.failureText();
    // Error and confirmation exclude each other: with a failure text the confirmation is left
    // empty, even if some changes of the batch were applied.
    self->statusBar_->setWriteError(self->writeError_);
    // A new document may sort beyond the page shown: the strip says what was written.
    self->statusBar_->setWriteConfirmation(self->writeError_ ? QString()
                                                             : confirmation(report, self->inputs_.state->kind));
    // Reads again after a failure too, as part of the batch may already have been written.
    self->inputs_.state->run();
  }, std::move(refusals));
  // A batch that already ended (every answer came at once) has reported and reloaded.
  if (batch && !batch->finished()) batch_ = batch;
  // Storing batch_ sends no signal, so Stop would not appear for a running batch without this
  // call.
  refresh();
}

}  // namespace orvel
