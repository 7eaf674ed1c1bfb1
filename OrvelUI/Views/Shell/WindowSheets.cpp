/*
 * Shows the window's modal sheets, with one slot for each WindowSheet value. present() finds the
 * slot, lets make() build the dialog and opens it; the finished signal leads to dismissed(), which
 * resets the state that called for the sheet. The sheets get callbacks that reach the model or the
 * window's commands when they run. The DDL, statistics and connection builders dereference
 * optional window state, so that state has to be set before present() is called with true.
 */
#include "OrvelUI/Views/Shell/WindowSheets.h"

#include <algorithm>

#include "OrvelDataSourceKit/DataSourceRegistry.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelKeyValueKit/KeyValueRegistry.h"
#include <QPointer>

#include "OrvelUI/Views/Connection/ConnectionSheet.h"
#include "OrvelUI/Views/Commands/CommandPaletteView.h"
#include "OrvelUI/Views/Commands/QuickOpenView.h"
#include "OrvelUI/Views/Shell/AboutSheetView.h"
#include "OrvelUI/Views/DataSource/NewCollectionSheet.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Table/ObjectSheets.h"

namespace orvel {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

std::vector<DriverID> availableDrivers() {
  std::vector<DriverID> drivers = DriverRegistry::registered();
  // The three registries are simply joined; an id registered in two of them would appear twice.
  for (auto id : DataSourceRegistry::registered()) drivers.push_back(id);
  for (auto id : KeyValueRegistry::registered()) drivers.push_back(id);
  // Sorting after the join mixes the groups into one list, so its order does not depend on which
  // registry an engine came from. The raw values are compared as text by character code, which
  // puts capitals before small letters.
  std::sort(drivers.begin(), drivers.end(),
            [](DriverID a, DriverID b) { return std::string_view(rawValue(a)) < std::string_view(rawValue(b)); });
  return drivers;
}

WindowSheets::WindowSheets(WindowContext window, QWidget* host)
    : QObject(host), window_(std::move(window)), host_(host) {}

void WindowSheets::present(WindowSheet which, bool show) {
  // The enum value is the array index, about being 0 and connection 6, so a new sheet needs a
  // larger shown_ array as well. The slot is a reference, so the assignment below fills the array
  // itself.
  auto& slot = shown_[static_cast<std::size_t>(which)];
  if (!show) {
    if (slot && slot->isVisible()) slot->close();
    return;
  }
  // A sheet already on screen stays as it is: asking for it again neither rebuilds it nor
  // refreshes its content.
  if (slot && slot->isVisible()) return;
  QDialog* dialog = make(which);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  // Runs for accept, reject and a close from present() alike, so the state is reset whichever way
  // the sheet ends.
  connect(dialog, &QDialog::finished, this, [this, which] { dismissed(which); });
  slot = dialog;
  dialog->open();
}

void WindowSheets::dismissed(WindowSheet which) {
  switch (which) {
    case WindowSheet::about: return window_.state.setShowAbout(false);
    case WindowSheet::quickOpen: return window_.state.setShowQuickOpen(false);
    case WindowSheet::commandPalette: return window_.state.setShowCommandPalette(false);
    // For the DDL, statistics and connection sheets the state is the object or target itself, so
    // clearing it takes the place of a false flag.
    case WindowSheet::ddl: return window_.state.setDDLObject(std::nullopt);
    case WindowSheet::tableStats: return window_.state.setStatsObject(std::nullopt);
    case WindowSheet::newCollection: return window_.state.setShowNewCollectionSheet(false);
    case WindowSheet::connection: return window_.state.setConnectionSheetTarget(std::nullopt);
  }
}

QDialog* WindowSheets::make(WindowSheet which) {
  switch (which) {
    case WindowSheet::about:
      return new AboutSheetView([&commands = window_.commands] { commands.checkForUpdates(); }, host_);
    case WindowSheet::quickOpen: return makeQuickOpen();
    case WindowSheet::commandPalette: return makeCommandPalette();
    case WindowSheet::ddl: return makeObjectText(false);
    case WindowSheet::tableStats: return makeObjectText(true);
    case WindowSheet::newCollection: return makeNewCollection();
    case WindowSheet::connection: return makeConnection();
  }
  // Reached only for a value outside the enum; present() uses the result without a null test.
  return nullptr;
}

// Objects and collections by name; choosing one opens it and closes the sheet.
QDialog* WindowSheets::makeQuickOpen() {
  // The candidate lists are read through a weak pointer, so the sheet does not keep the model
  // alive and offers empty lists once it is gone.
  std::weak_ptr<WorkspaceViewModel> weak = window_.model;
  QuickOpenView::Candidates candidates{
      [weak] { return weak.lock() ? weak.lock()->connection().objects() : std::vector<SchemaObject>{}; },
      [weak] { return weak.lock() ? weak.lock()->connection().collections() : std::vector<CollectionRef>{}; },
  };
  auto* dialog = new QuickOpenView(std::move(candidates), {}, host_);
  // Opening the chosen item can lead to the sheet being closed and deleted first; the guard is
  // then null and accept() is skipped.
  QPointer<QuickOpenView> guard(dialog);
  dialog->setOnSelect([this, guard](const QuickOpenItem& item) {
    auto model = window_.model;
    // An item without a collection is taken to hold a schema object, which is dereferenced
    // unchecked.
    if (auto collection = item.collection())
      model->dataSources().openCollection(*collection);
    else
      window_.commands.open(*item.object());
    if (guard) guard->accept();
  });
  return dialog;
}

// The catalogue of the window's commands as they stand now; a question with no matching
// command goes to the assistant.
QDialog* WindowSheets::makeCommandPalette() {
  // The entries are built once per opening, so a command that changes while the palette is open
  // shows its new state only the next time.
  auto entries = CommandPaletteEntries::build(window_.commands.menuActions(),
                                              [](const char* text) { return L(text).toStdString(); });
  auto& commands = window_.commands;
  return new CommandPaletteView(
      std::move(entries),
      [&commands](const std::string& query, std::function<bool()> isCurrent, std::function<void(PaletteAnswer)> done) {
        commands.askAssistantFromPalette(query, std::move(isCurrent), std::move(done));
      },
      host_);
}

// The DDL or the statistics of the presented object, loaded when the sheet opens.
QDialog* WindowSheets::makeObjectText(bool statistics) {
  // The object is copied because the loaders below may run after dismissed() has cleared the state
  // it came from.
  SchemaObject object = statistics ? *window_.state.statsObject() : *window_.state.ddlObject();
  std::weak_ptr<WorkspaceViewModel> weak = window_.model;
  if (statistics)
    return new TableStatsSheet(object, [weak, object](std::function<void(std::optional<TableStats>)> done) {
      if (auto m = weak.lock()) return m->schema().tableStats(object, std::move(done));
      // The sheet gets an answer even when the model is gone, so it is not left waiting for one.
      done(std::nullopt);
    }, host_);
  return new DDLSheet(object, [weak, object](std::function<void(std::optional<std::string>)> done) {
    if (auto m = weak.lock()) return m->schema().ddl(object, std::move(done));
    done(std::nullopt);
  }, host_);
}

QDialog* WindowSheets::makeNewCollection() {
  const auto& model = *window_.model;
  // Without a data-source session the sheet falls back to the document kind.
  DataSourceKind kind =
      model.connection().dataSourceSession() ? model.connection().dataSourceSession()->kind : DataSourceKind::document;
  std::weak_ptr<WorkspaceViewModel> weak = window_.model;
  return new NewCollectionSheet(
      kind, model.connection().collections(),
      [weak](const CollectionRef& ref, const OrvelDocument& options,
             std::function<void(std::optional<std::string>)> done) {
        auto model = weak.lock();
        // Uses the same optional text that reports a failed creation, so the sheet needs no
        // separate path for a lost model.
        if (!model) return done(std::string("No connection"));
        model->dataSources().createCollection(ref, options, std::move(done));
      },
      host_);
}

QDialog* WindowSheets::makeConnection() {
  const auto& target = *window_.state.connectionSheetTarget();
  QStringList engines;
  for (auto id : availableDrivers()) engines << q(std::string(rawValue(id)));
  std::int64_t nextSortOrder = 0;
  // Puts a new profile after the existing ones: orders 0, 4 and 2 give 5. With no profiles, or
  // only negative orders, the result is 0.
  for (const auto& p : window_.model->connection().profiles()) nextSortOrder = std::max(nextSortOrder, p.sortOrder + 1);
  auto* dialog = new ConnectionSheet(
      target.profile, availableDrivers(), nextSortOrder,
      [this](const ConnectionProfile& profile, const ConnectionSecrets& secrets, ConnectionSheet::TestDone done) {
        window_.model->connection().testProfile(profile, secrets, std::move(done));
      },
      [this](const ConnectionProfile& profile, const ConnectionSecrets& secrets, ConnectionSheet::SaveDone done) {
        // A profile saved from its connection error is tried again at once with what was saved.
        QPointer<WindowSheets> self(this);
        window_.model->connection().save(
            profile, secrets, [self, profile, done = std::move(done)](std::optional<std::string> failure) {
              bool retry = false;
              if (self && !failure) {
                const auto& failed = self->window_.model->connection().failedConnect();
                // Only the profile whose connection failed is retried; saving another one leaves
                // the current connection alone.
                retry = failed && failed->profileID == profile.id;
              }
              // The retry was decided above because done() may close the sheet and change the
              // failed-connect state. The sheet hears the result first, and self is tested again
              // since done() may also have destroyed this object.
              if (done) done(failure);
              if (self && retry) self->window_.commands.connectProfile(profile);
            });
      },
      host_);
  // Dynamic properties let the target and the offered engines be read from the plain QDialog
  // pointer that sheet() returns.
  dialog->setProperty("targetID", q(target.id()));
  dialog->setProperty("engines", engines);
  return dialog;
}

void WindowSheets::testConnection(const ConnectionConfig& config, std::function<void(ConnectionTestReport)> done) {
  window_.model->connection().testConnection(config, std::move(done));
}

void WindowSheets::saveConnection(const ConnectionProfile& profile, const ConnectionSecrets& secrets) {
  // Saves without a completion callback, so unlike the save from the sheet this one starts no
  // reconnect here.
  window_.model->connection().save(profile, secrets);
}

}  // namespace orvel
