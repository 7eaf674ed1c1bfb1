/*
 * Turns a symbol name into an icon through one fixed table. A request looks the name up; an
 * unknown name is noted and gives a null icon, while a known one comes from a cache that is filled
 * on demand and emptied when the icon theme changes. On a cache miss the desktop theme is asked
 * first and the compiled-in resource is the fallback. The cache and the set of unknown names each
 * have a mutex of their own, and the two are not held together.
 */
#include "OrvelUI/Views/Common/ThemeSymbols.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSet>
#include <mutex>

namespace orvel {
namespace {

// Each symbol name the interface uses, the freedesktop icon name asked of the desktop's
// theme, and the icon compiled into the program for a theme that lacks that name: a
// symbolic icon of the Adwaita theme (copied at build time; see OrvelUI/CMakeLists.txt),
// under the freedesktop name when Adwaita has it, else under its nearest one.
struct SymbolChoice {
  // The key, matched exactly and with case.
  const char* name;
  // Tried first, and used only if the current theme has an icon of this name.
  const char* themeName;
  // File name without folder or suffix; bundledSymbolPath() adds both, so a matching svg must be
  // among the compiled-in resources.
  const char* bundled;
};

// Several names may share one icon, but each name should stand here once, since the lookup stops
// at the first match. The last two columns differ where the bundled set uses another name:
// "lock.fill" asks the theme for "object-locked" and falls back to the bundled
// "system-lock-screen".
constexpr SymbolChoice symbolChoices[] = {
    {"plus", "list-add", "list-add"},
    {"lock.fill", "object-locked", "system-lock-screen"},
    // The assistant's tool rows.
    {"gearshape", "preferences-system", "preferences-system"},
    {"bolt.badge.a", "system-run", "system-run"},
    {"cursorarrow.click", "go-jump", "go-jump"},
    {"doc", "text-x-generic", "text-x-generic"},
    {"doc.text.magnifyingglass", "edit-find", "edit-find"},
    {"text.magnifyingglass", "edit-find", "edit-find"},
    {"list.bullet", "view-list-bullet", "view-list-bullet"},
    {"list.bullet.rectangle", "view-list-bullet", "view-list-bullet"},
    {"macwindow", "view-restore", "view-restore"},
    {"plus.rectangle", "list-add", "list-add"},
    {"puzzlepiece", "package-x-generic", "package-x-generic"},
    {"tortoise", "appointment-soon", "appointment-soon"},
    {"plus.circle", "list-add", "list-add"},
    {"plus.rectangle.on.rectangle", "list-add", "list-add"},
    {"minus.circle", "list-remove", "list-remove"},
    {"plus.square.on.square", "tab-new", "tab-new"},
    {"clock.arrow.circlepath", "document-open-recent", "document-open-recent"},
    {"clock.arrow.2.circlepath", "history", "document-revert"},
    {"clock", "appointment-soon", "appointment-soon"},
    {"clock.badge.checkmark", "appointment-new", "appointment-new"},
    {"bookmark", "bookmark-new", "bookmark-new"},
    {"tablecells", "x-office-spreadsheet", "x-office-spreadsheet"},
    {"tablecells.badge.ellipsis", "insert-table", "view-grid"},
    {"folder.badge.plus", "folder-new", "folder-new"},
    {"sparkles", "starred", "starred"},
    {"lightbulb", "dialog-information", "dialog-information"},
    {"info.circle", "dialog-information", "dialog-information"},
    {"point.3.connected.trianglepath.dotted", "network-workgroup", "network-workgroup"},
    {"point.3.filled.connected.trianglepath.dotted", "network-workgroup", "network-workgroup"},
    {"externaldrive", "drive-harddisk", "drive-harddisk"},
    {"memorychip", "drive-harddisk", "drive-harddisk"},
    {"exclamationmark.triangle", "dialog-warning", "dialog-warning"},
    {"exclamationmark.triangle.fill", "dialog-warning", "dialog-warning"},
    {"exclamationmark.octagon.fill", "dialog-error", "dialog-error"},
    {"xmark.octagon", "dialog-error", "dialog-error"},
    {"xmark.octagon.fill", "dialog-error", "dialog-error"},
    {"cylinder.split.1x2", "server-database", "drive-multidisk"},
    {"cylinder.split.1x2.fill", "server-database", "drive-multidisk"},
    {"rectangle.stack", "view-list-details", "view-list"},
    {"xmark", "window-close", "window-close"},
    {"xmark.circle", "edit-clear", "edit-clear"},
    {"xmark.circle.fill", "edit-clear", "edit-clear"},
    {"rectangle.split.2x1", "view-split-left-right", "view-dual"},
    {"rectangle.split.1x2", "view-split-top-bottom", "view-paged"},
    {"rectangle.on.rectangle", "view-restore", "view-restore"},
    {"curlybraces.square", "text-x-script", "text-x-generic"},
    {"leaf", "text-x-script", "text-x-generic"},
    {"doc.text", "text-x-generic", "text-x-generic"},
    {"tray.full", "folder-documents", "folder-documents"},
    {"folder", "folder", "folder-documents"},
    {"square.stack.3d.up", "emblem-documents", "emblem-documents"},
    {"magnifyingglass", "edit-find", "edit-find"},
    {"shippingbox", "package-x-generic", "package-x-generic"},
    {"square.and.arrow.down", "document-import", "document-save"},
    {"square.and.arrow.up", "document-export", "document-send"},
    {"arrow.down.doc", "insert-text", "insert-text"},
    {"arrow.up.doc", "document-revert", "document-revert"},
    {"cpu", "utilities-system-monitor", "computer"},
    {"person.2", "system-users", "system-users"},
    {"arrow.clockwise", "view-refresh", "view-refresh"},
    {"arrow.counterclockwise", "zoom-original", "zoom-original"},
    {"arrow.uturn.backward", "edit-undo", "edit-undo"},
    {"arrow.right.circle", "go-jump", "go-jump"},
    {"arrow.up.right", "go-next", "go-next"},
    {"arrow.down.left", "go-previous", "go-previous"},
    {"arrow.up.right.square", "document-open", "document-open"},
    {"arrow.up.left.and.arrow.down.right", "view-fullscreen", "view-fullscreen"},
    {"arrow.triangle.branch", "view-list-tree", "view-list-bullet"},
    {"arrow.triangle.pull", "view-continuous", "view-continuous"},
    {"stop.fill", "process-stop", "process-stop"},
    {"chevron.right", "go-next", "go-next"},
    {"chevron.down", "go-down", "go-down"},
    {"chevron.up", "go-up", "go-up"},
    {"play.fill", "media-playback-start", "media-playback-start"},
    {"play.circle", "media-playback-start", "media-playback-start"},
    {"circle.fill", "media-record", "media-record"},
    {"chart.bar", "office-chart-bar", "x-office-presentation"},
    {"chart.bar.doc.horizontal", "document-properties", "document-properties"},
    {"text.alignleft", "format-justify-left", "format-justify-left"},
    {"line.3.horizontal", "format-justify-fill", "format-justify-fill"},
    {"line.horizontal.3", "format-justify-fill", "format-justify-fill"},
    {"list.bullet.indent", "format-indent-more", "format-indent-more"},
    {"textformat.abc", "insert-text", "insert-text"},
    {"checkmark", "emblem-ok", "emblem-ok"},
    {"doc.on.doc", "edit-copy", "edit-copy"},
    {"bolt", "system-run", "system-run"},
    {"gearshape.2", "preferences-system", "preferences-system"},
    {"slider.horizontal.3", "preferences-other", "preferences-other"},
    {"function", "accessories-calculator", "accessories-calculator"},
    {"dollarsign.circle", "insert-object", "insert-object"},
    {"square.and.pencil", "document-edit", "document-edit"},
    {"pencil", "document-edit", "document-edit"},
    {"trash", "edit-delete", "edit-delete"},
    {"minus.magnifyingglass", "zoom-out", "zoom-out"},
    {"plus.magnifyingglass", "zoom-in", "zoom-in"},
    {"terminal", "utilities-terminal", "utilities-terminal"},
    {"eye", "view-visible", "view-reveal"},
    {"globe", "web-browser", "web-browser"},
};

// A linear scan over the table. The pointer leads into static storage, so it stays valid for the
// whole run and callers may keep it; null means that the name is unknown.
const SymbolChoice* choiceFor(const QString& name) {
  for (const auto& choice : symbolChoices)
    if (name == QLatin1String(choice.name)) return &choice;
  return nullptr;
}

// One icon a symbol name, shared by every control that shows it: an icon draws each size
// once into the shared pixmap cache under its own key, so a fresh icon for every control
// made would fill the cache with copies of the same drawings, and their keys after them,
// as windows' parts are made again (every connect and disconnect). Kept for the icon
// theme in use; a changed theme chooses anew. Let go with the application, whose pixmaps
// they hold (never destroyed itself: the icons must not outlive the application).
struct SharedIcons {
  // Guards both fields below; they change together, as the icons belong to the theme named beside
  // them.
  std::mutex mutex;
  // The theme name the icons were chosen under, compared with the current one at each request for
  // a known symbol.
  QString theme;
  // Keyed by symbol name, not by icon name: "plus" and "plus.circle" hold an entry each although
  // both lead to "list-add".
  QHash<QString, QIcon> icons;
};
SharedIcons& sharedIcons() {
  static auto* shared = new SharedIcons;
  return *shared;
}
// Runs as a post routine while the application object is being destroyed. It empties the hash but
// leaves the holder and its mutex in place, so a later call to sharedIcons() still finds a valid
// object.
void dropSharedIcons() {
  auto& shared = sharedIcons();
  std::lock_guard lock(shared.mutex);
  shared.icons.clear();
}

// Called by themeSymbol() with the cache's mutex held. That mutex is not recursive, so nothing in
// here may call themeSymbol() again; bundledSymbolPath() only reads the table and takes no lock.
QIcon chosenIcon(const SymbolChoice& choice, const QString& name) {
  const QString themeName = QString::fromLatin1(choice.themeName);
  // The theme is tested first because the fallback has to be picked here. For "eye", a theme with
  // "view-visible" supplies the icon; otherwise it is the bundled "view-reveal".
  if (QIcon::hasThemeIcon(themeName)) return QIcon::fromTheme(themeName);
  return QIcon(bundledSymbolPath(name));
}

// Guards the set below, which themeSymbol() fills and unknownSymbolsAsked() reads.
std::mutex unknownMutex;
QSet<QString>& unknownNames() {
  static QSet<QString> names;
  return names;
}

}  // namespace

// Looks the name up before touching the cache, so an unknown name never gets a cache entry and is
// reported apart.
QIcon themeSymbol(const QString& name) {
  const auto* choice = choiceFor(name);
  if (!choice) {
    std::lock_guard lock(unknownMutex);
    // A set, so a name asked for repeatedly is kept once.
    unknownNames().insert(name);
    return QIcon();
  }
  auto& shared = sharedIcons();
  // Held to the end, so that the theme check, the choice and the insertion are one step and two
  // threads cannot both fill the same entry.
  std::lock_guard lock(shared.mutex);
  // Icons chosen under another theme are dropped together; each is chosen again when it is next
  // asked for.
  if (shared.theme != QIcon::themeName()) {
    shared.icons.clear();
    shared.theme = QIcon::themeName();
  }
  auto it = shared.icons.find(name);
  if (it == shared.icons.end()) {
    // An empty hash is about to get its first icon, so its clean-up is registered now. A theme
    // change also empties the hash and leads to a second registration, which does no harm: the
    // later run finds nothing to clear.
    if (shared.icons.isEmpty()) qAddPostRoutine(dropSharedIcons);
    it = shared.icons.insert(name, chosenIcon(*choice, name));
  }
  // Returns a copy made while the lock is still held; a QIcon shares its data, so the copy is
  // cheap and outlasts a later clearing of the hash.
  return *it;
}

// Gives the path whether or not the theme has its own icon: "folder" gives
// ":/orvel/icons/folder-documents.svg".
QString bundledSymbolPath(const QString& name) {
  const auto* choice = choiceFor(name);
  return choice ? QStringLiteral(":/orvel/icons/%1.svg").arg(QLatin1String(choice->bundled)) : QString();
}

// In table order, unsorted.
QStringList knownSymbols() {
  QStringList names;
  for (const auto& choice : symbolChoices) names << QString::fromLatin1(choice.name);
  return names;
}

QStringList unknownSymbolsAsked() {
  std::lock_guard lock(unknownMutex);
  QStringList names(unknownNames().begin(), unknownNames().end());
  // A QSet has no fixed order, so sorting makes the result the same from run to run.
  names.sort();
  return names;
}

// The name is recorded even when it is unknown and the icon is null, so the property tells what
// was asked for, not whether an icon was found.
void setSymbol(QAbstractButton* button, const QString& name) {
  button->setIcon(themeSymbol(name));
  button->setProperty(symbolProperty, name);
}

}  // namespace orvel
