/*
 * Shows the saved connections as a two-level tree, groups above profiles, and turns gestures on it
 * into calls on the window's model, state and commands. refresh() builds a text from what the rows
 * depend on and recreates the items only when that text differs from the last one. A row holds
 * just its profile's id, so profileOf() looks the profile up in the model whenever a click or a
 * menu needs it. Edits, deletions and drops go to the model and leave the items alone; the tree
 * catches up at the next refresh(). While refresh() rebuilds, rebuilding_ keeps its own expanding
 * from being stored as the user's choice.
 */
#include "OrvelUI/Views/Sidebar/ConnectionListView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGlyphRun>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Common/ProductionBadge.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {
namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
constexpr int profileRole = Qt::UserRole;      // the profile's id on a row
constexpr int groupKeyRole = Qt::UserRole + 1;  // the group's key on a section
}  // namespace

ConnectionListView::ConnectionListView(WindowContext window, QWidget* parent)
    : QTreeWidget(parent), window_(std::move(window)) {
  setObjectName("connectionList");
  setColumnCount(2);
  header()->hide();
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::Stretch);
  header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragDropMode(QAbstractItemView::InternalMove);
  setDefaultDropAction(Qt::MoveAction);
  // Setting the font can deliver a FontChange event at once, so changeEvent() and refresh() may
  // already run from here. The columns and window_ have to be in place before this line.
  setFont(OrvelTheme::Typeface::sidebarRow());
  // Section headers and the empty hint carry no profile id, so profileOf() gives none for them and
  // a double click there connects nothing.
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (auto profile = profileOf(item)) connectTo(*profile);
  });
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    // setExpanded() in refresh() emits this signal too, and only the flag tells it from a click.
    // The header of the empty list has no group key, so its state is not recorded either.
    if (!rebuilding_ && item->data(0, groupKeyRole).isValid())
      window_.state.setGroupCollapsed(item->data(0, groupKeyRole).toString().toStdString(), false);
  });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
    if (!rebuilding_ && item->data(0, groupKeyRole).isValid())
      window_.state.setGroupCollapsed(item->data(0, groupKeyRole).toString().toStdString(), true);
  });
}

void ConnectionListView::refresh() {
  const auto& model = *window_.model;
  // Rebuilt only when what it shows changed, so that a click in progress keeps its row.
  QString shown = q(model.connection().activeProfileID() ? model.connection().activeProfileID()->string() : "");
  // Every value a row's look or place depends on has to go into this text, or a change to it would
  // not show. The "\x01" keeps a profile without a group apart from one whose group name is empty.
  for (const auto& p : model.connection().profiles())
    shown += q(p.id.string() + p.name + p.groupName.value_or("\x01") + p.envColor.value_or("") + p.driverID +
               std::to_string(p.sortOrder));
  for (const auto& key : window_.state.collapsedGroupKeys()) shown += q("\x02" + key);
  // The count matters on the first call: with no profiles, no active one and no collapsed groups
  // the text is empty, just like the initial shown_, yet the hint still has to be built.
  if (shown == shown_ && topLevelItemCount() > 0) return;
  shown_ = shown;
  rebuilding_ = true;
  clear();
  QFont section = OrvelTheme::Typeface::sidebarSection();
  if (model.connection().profiles().empty()) {
    auto* header = new QTreeWidgetItem(this, {L("Connections")});
    header->setFont(0, section);
    header->setFlags(Qt::ItemIsEnabled);
    auto* hint = new QTreeWidgetItem(header, {emptyHint()});
    hint->setFlags(Qt::ItemIsEnabled);
    hint->setForeground(0, palette().color(QPalette::PlaceholderText));
    header->setExpanded(true);
    rebuilding_ = false;
    return;
  }
  for (const auto& group : model.connection().connectionGroups()) {
    std::string key = group.name.value_or(ungroupedKey);
    auto* header = new QTreeWidgetItem(this, {group.name ? q(*group.name) : L("Connections")});
    header->setFont(0, section);
    // The key ties the header to the stored collapse state, and dropEvent() finds the group again
    // by it.
    header->setData(0, groupKeyRole, q(key));
    header->setFlags(Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
    for (const auto& profile : group.profiles) {
      auto* item = new QTreeWidgetItem(header, {q(profile.name)});
      item->setData(0, profileRole, q(profile.id.string()));
      // Rows take no drops themselves, so a row dragged over another lands above or below it, not
      // inside it.
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
      bool active = model.connection().activeProfileID() == profile.id;
      bool file = profile.driver() == DriverID::sqlite;
      item->setIcon(0, style()->standardIcon(file ? QStyle::SP_DriveHDIcon : QStyle::SP_DriveNetIcon));
      QFont font = OrvelTheme::Typeface::sidebarRow();
      font.setBold(active);
      item->setFont(0, font);
      if (active) item->setForeground(0, QColor(0x2e, 0xa0, 0x43));
      if (profile.envColor == "production") {
        auto* badge = new ProductionBadge(this);
        badge->setObjectName("productionBadge");
        setItemWidget(item, 1, badge);
      }
    }
    // The items are new after each rebuild, so the section's open state is restored from the
    // window state.
    header->setExpanded(!window_.state.collapsedGroupKeys().count(key));
  }
  rebuilding_ = false;
}

namespace {

// Whether every character of `text` has a glyph in `font` or in a font it falls back on.
bool drawsWhole(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  // Glyph index 0 is a font's missing-glyph box. Layout has already tried the fallback fonts, each
  // giving runs of its own, so a 0 here means that none of them had the character.
  for (const auto& run : layout.glyphRuns())
    for (auto glyph : run.glyphIndexes())
      if (glyph == 0) return false;
  return true;
}

}  // namespace

// The plus names the toolbar's New Connection button. The full-width sign is not in every
// font: where the list's fonts lack it (or the dash), plain ones stand in, never a box.
QString ConnectionListView::emptyHint() const {
  for (const char* hint : {"No connections yet \xE2\x80\x94 press \xEF\xBC\x8B", "No connections yet \xE2\x80\x94 press +"})
    if (drawsWhole(QString::fromUtf8(hint), font())) return QString::fromUtf8(hint);
  return QStringLiteral("No connections yet - press +");
}

void ConnectionListView::changeEvent(QEvent* event) {
  QTreeWidget::changeEvent(event);
  if (event->type() != QEvent::FontChange) return;
  // Drawn again: the hint's characters follow the font.
  shown_.clear();
  // Clearing shown_ is not enough for an empty list, whose text may be empty as well. With no
  // items left, refresh() cannot return early.
  clear();
  refresh();
}

int ConnectionListView::contentWidth() const { return sizeHintForColumn(0) + 2 * frameWidth(); }

// The pointer holds only until the next rebuild, which deletes every item.
QTreeWidgetItem* ConnectionListView::row(const Uuid& profileID) const {
  for (int g = 0; g < topLevelItemCount(); ++g) {
    auto* header = topLevelItem(g);
    for (int i = 0; i < header->childCount(); ++i)
      if (header->child(i)->data(0, profileRole).toString() == q(profileID.string())) return header->child(i);
  }
  return nullptr;
}

// Returns a copy of the profile as the model has it now. There is none for a header, for the hint,
// or for a row whose profile has since left the model.
std::optional<ConnectionProfile> ConnectionListView::profileOf(const QTreeWidgetItem* item) const {
  if (!item || !item->data(0, profileRole).isValid()) return std::nullopt;
  auto id = item->data(0, profileRole).toString().toStdString();
  for (const auto& p : window_.model->connection().profiles())
    if (p.id.string() == id) return p;
  return std::nullopt;
}

void ConnectionListView::connectTo(const ConnectionProfile& profile) {
  // A connection that opened shows its objects.
  window_.commands.connectProfile(profile);
}

// Each action keeps its own copy of the profile, so a rebuild of the list while the menu is open
// does not touch it.
QList<QAction*> ConnectionListView::menuActions(const ConnectionProfile& profile) {
  QList<QAction*> actions;
  auto add = [&](const QString& title, std::function<void()> run) {
    auto* action = new QAction(title, this);
    connect(action, &QAction::triggered, this, [run] { run(); });
    actions << action;
    return action;
  };
  add(L("Connect"), [this, profile] { connectTo(profile); });
  add(L("Edit\xE2\x80\xA6"),
      [this, profile] { window_.state.setConnectionSheetTarget(ConnectionSheetTarget::edit(profile)); });
  add(L("Duplicate"), [this, profile] { window_.model->connection().duplicate(profile); });
  auto* divider = new QAction(this);
  divider->setSeparator(true);
  actions << divider;
  add(L("Delete"), [this, profile] { confirmDelete(profile); });
  return actions;
}

// Returns before the user answers, because open() does not block; the deletion happens in the
// finished handler. Closing with Escape counts as Cancel, the button with the reject role, so only
// a click on Delete removes the profile.
void ConnectionListView::confirmDelete(const ConnectionProfile& profile) {
  auto* alert =
      new QMessageBox(QMessageBox::Warning, L("Delete Connection"),
                      L("Delete \xE2\x80\x9C%@\xE2\x80\x9D?", q(profile.name)), QMessageBox::NoButton, window());
  alert->setObjectName("deleteProfileAlert");
  alert->setInformativeText(L("Its saved passwords are removed from the keyring as well."));
  auto* remove = alert->addButton(L("Delete"), QMessageBox::DestructiveRole);
  alert->addButton(L("Cancel"), QMessageBox::RejectRole);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  keepTitleWhole(alert);
  auto model = window_.model;
  connect(alert, &QMessageBox::finished, this, [alert, remove, model, profile] {
    if (alert->clickedButton() == remove) model->connection().deleteProfile(profile);
  });
  alert->open();
}

void ConnectionListView::contextMenuEvent(QContextMenuEvent* event) {
  auto profile = profileOf(itemAt(event->pos()));
  if (!profile) return;
  QMenu menu(this);
  menu.addActions(menuActions(*profile));
  menu.exec(event->globalPos());
}

// A row dropped within its own group renumbers that group; anywhere else nothing moves.
void ConnectionListView::dropEvent(QDropEvent* event) {
  auto* moved = currentItem();
  auto* target = itemAt(event->position().toPoint());
  // The base class is not called and the drag must not end as a move, since the view would then
  // remove the dragged row itself. The new order comes from the model.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  if (!moved || !target || !moved->parent()) return;
  auto* group = moved->parent();
  int to = 0;
  // A drop on the section's header puts the row first.
  if (target == group) {
    to = 0;
  } else if (target->parent() == group) {
    // The index counts the rows as they stand before the move, the dragged one included. With A,
    // B, C, dropping A below C gives from 0 and to 3; dropping C above A gives from 2 and to 0.
    to = group->indexOfChild(target);
    if (dropIndicatorPosition() == QAbstractItemView::BelowItem) ++to;
  } else {
    return;
  }
  auto from = static_cast<std::size_t>(group->indexOfChild(moved));
  // The ungrouped section's key and title are not its name.
  std::optional<std::string> name;
  // For the ungrouped section the matching group has no name, so name stays empty although the
  // header's key is set.
  for (const auto& g : window_.model->connection().connectionGroups())
    if (q(g.name.value_or(ungroupedKey)) == group->data(0, groupKeyRole).toString()) name = g.name;
  window_.model->connection().moveProfiles(name, {from}, static_cast<std::size_t>(to));
}

}  // namespace orvel
