/*
 * Turns a symbol name into an icon through one table, whose rows pair the name with a desktop
 * theme icon and its fallbacks. themeSymbol() takes the first row with that name and returns the
 * first source that row can offer; names without a row get a common fallback glyph. Glyphs and the
 * padlock are painted into pixmaps with the application's font and palette as they are at the time
 * of the call, so such an icon keeps its colour when the palette changes later. A QApplication
 * must exist before any icon is asked for.
 */
#include "OrvelUI/Views/Shell/ThemeSymbols.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <optional>

namespace orvel {
namespace {

// The desktop theme's icon first; else the style's standard icon where one fits; else a
// glyph in the text colour.
struct SymbolChoice {
  // The key callers pass, compared exactly and with case.
  const char* name;
  const char* themeName;
  // UTF-8 text, painted when neither the theme nor the style supplies an icon. Null selects the
  // drawn padlock instead.
  const char* glyph;
  // Empty by default, so a row with three values goes straight from the theme to its glyph. A row
  // that sets it never reaches its glyph.
  std::optional<QStyle::StandardPixmap> standard = std::nullopt;
};

// Searched from the top, so of two rows with the same name only the first would count. Several
// names may share a theme icon, as "play.fill" and "play.circle" do.
constexpr SymbolChoice symbolChoices[] = {
    {"plus", "list-add", "+"},
    {"plus.square.on.square", "tab-new", "\xE2\x8A\x9E"},
    {"clock.arrow.circlepath", "document-open-recent", "\xE2\x9F\xB2"},
    {"clock.arrow.2.circlepath", "history", "\xE2\x9F\xB3"},
    {"bookmark", "bookmark-new", "\xE2\x9D\x96"},
    {"tablecells", "x-office-spreadsheet", "\xE2\x96\xA6"},
    {"tablecells.badge.ellipsis", "insert-table", "\xE2\x96\xA6"},
    {"folder.badge.plus", "folder-new", "\xE2\x96\xA3"},
    {"sparkles", "starred", "\xE2\x9C\xA6"},
    {"lightbulb", "dialog-information", "\xE2\x9A\xA1"},
    {"point.3.connected.trianglepath.dotted", "network-workgroup", "\xE2\x88\xB4"},
    {"point.3.filled.connected.trianglepath.dotted", "network-workgroup", "\xE2\x88\xB4"},
    {"externaldrive", "drive-harddisk", "\xE2\x96\xAD"},
    {"exclamationmark.triangle", "dialog-warning", "\xE2\x9A\xA0"},
    {"cylinder.split.1x2", "server-database", "\xE2\x9B\x81"},
    {"cylinder.split.1x2.fill", "server-database", "\xE2\x9B\x81"},
    {"rectangle.stack", "view-list-details", "\xE2\x98\xB0"},
    {"xmark", "window-close", "\xC3\x97"},
    {"rectangle.split.2x1", "view-split-left-right", "\xE2\x97\xAB"},
    {"rectangle.split.1x2", "view-split-top-bottom", "\xE2\x8A\x9F"},
    {"curlybraces.square", "text-x-script", "{}"},
    {"tray.full", "folder-documents", "\xE2\x96\xA4"},
    {"magnifyingglass", "edit-find", "\xE2\x8C\x95"},
    {"shippingbox", "package-x-generic", "\xE2\x96\xA3"},
    {"square.and.arrow.down", "document-import", "\xE2\x87\xA9"},
    {"cpu", "utilities-system-monitor", "\xE2\x9A\x99"},
    {"person.2", "system-users", "\xE2\x98\xBA"},
    {"arrow.clockwise", "view-refresh", "\xE2\x9F\xB3"},
    {"stop.fill", "process-stop", "\xE2\x96\xA0"},
    {"chevron.right", "go-next", "\xE2\x80\xBA"},
    {"exclamationmark.triangle.fill", "dialog-warning", "\xE2\x9A\xA0"},
    {"play.fill", "media-playback-start", "\xE2\x80\xA2", QStyle::SP_MediaPlay},
    {"chart.bar.doc.horizontal", "document-properties", "\xE2\x80\xA2", QStyle::SP_FileDialogDetailedView},
    {"text.alignleft", "format-justify-left", "\xE2\x80\xA2", QStyle::SP_FileDialogListView},
    {"info.circle", "dialog-information", "\xE2\x80\xA2", QStyle::SP_MessageBoxInformation},
    {"chevron.down", "go-down", "\xE2\x80\xA2", QStyle::SP_ArrowDown},
    {"chevron.up", "go-up", "\xE2\x80\xA2", QStyle::SP_ArrowUp},
    {"line.3.horizontal", "format-justify-fill", "\xE2\x80\xA2", QStyle::SP_ToolBarVerticalExtensionButton},
    {"play.circle", "media-playback-start", "\xE2\x80\xA2", QStyle::SP_MediaPlay},
    {"plus.rectangle.on.rectangle", "list-add", "\xE2\x80\xA2", QStyle::SP_FileDialogNewFolder},
    {"arrow.triangle.branch", "view-list-tree", "\xE2\x80\xA2", QStyle::SP_DirOpenIcon},
    {"square.and.arrow.up", "document-export", "\xE2\x80\xA2", QStyle::SP_DialogSaveButton},
    {"chart.bar", "office-chart-bar", "\xE2\x80\xA2", QStyle::SP_FileDialogContentsView},
    {"clock.badge.checkmark", "appointment-new", "\xE2\x80\xA2", QStyle::SP_BrowserReload},
    {"checkmark", "emblem-ok", "\xE2\x80\xA2", QStyle::SP_DialogApplyButton},
    {"xmark.octagon.fill", "dialog-error", "\xE2\x80\xA2", QStyle::SP_MessageBoxCritical},
    {"doc.on.doc", "edit-copy", "\xE2\x80\xA2", QStyle::SP_FileDialogNewFolder},
    {"line.horizontal.3", "format-justify-fill", "\xE2\x80\xA2", QStyle::SP_FileIcon},
    {"circle.fill", "media-record", "\xE2\x80\xA2", QStyle::SP_MediaStop},
    {"textformat.abc", "format-text-bold", "\xE2\x80\xA2", QStyle::SP_FileIcon},
    {"bolt", "system-run", "\xE2\x80\xA2", QStyle::SP_BrowserReload},
    {"gearshape.2", "preferences-system", "\xE2\x80\xA2", QStyle::SP_ComputerIcon},
    {"function", "accessories-calculator", "\xE2\x80\xA2", QStyle::SP_FileIcon},
    {"square.and.pencil", "document-edit", "\xE2\x80\xA2", QStyle::SP_FileDialogNewFolder},
    {"memorychip", "drive-harddisk", "\xE2\x80\xA2", QStyle::SP_DriveHDIcon},
    {"trash", "edit-delete", "\xE2\x80\xA2", QStyle::SP_TrashIcon},
    {"plus.circle", "list-add", "\xE2\x80\xA2", QStyle::SP_FileDialogNewFolder},
    {"clock", "appointment-soon", "\xE2\x80\xA2", QStyle::SP_FileDialogInfoView},
    {"xmark.octagon", "dialog-error", "\xE2\x80\xA2", QStyle::SP_MessageBoxCritical},
    // diagrams and the artifacts panel
    {"arrow.up.left.and.arrow.down.right", "view-fullscreen", "\xE2\xA4\xA2"},
    {"minus.magnifyingglass", "zoom-out", "\xE2\x88\x92"},
    {"plus.magnifyingglass", "zoom-in", "+"},
    {"arrow.counterclockwise", "zoom-original", "\xE2\x86\xBA"},
    {"arrow.up.right.square", "document-open", "\xE2\x86\x97"},
    {"terminal", "utilities-terminal", "\xE2\x80\xBA"},
    {"leaf", "text-x-script", "\xE2\x9D\xA6"},
    {"eye", "view-visible", "\xE2\x97\x89"},
    // No font is sure to hold a padlock: without a themed icon one is drawn.
    {"lock.fill", "object-locked", nullptr},
};

QIcon glyphIcon(const QString& glyph) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  QFont font = QApplication::font();
  // Two characters need a smaller font to fit the 32 pixels: "{}" is drawn at 18, a single
  // character at 24. size() counts UTF-16 units, not the bytes in the table.
  font.setPixelSize(glyph.size() > 1 ? 18 : 24);
  painter.setFont(font);
  painter.setPen(QApplication::palette().color(QPalette::WindowText));
  painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
  // Painting has to end before the pixmap is handed to the icon, as a pixmap should not be copied
  // while a painter is active on it.
  painter.end();
  return QIcon(pixmap);
}

// A closed padlock in the text colour: the shackle's arch over a filled body.
QIcon padlockIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor ink = QApplication::palette().color(QPalette::WindowText);
  painter.setPen(QPen(ink, 3.5, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  QPainterPath shackle;
  // The left leg, from just inside the body up to where the arch begins.
  shackle.moveTo(10, 15);
  shackle.lineTo(10, 10);
  // The ellipse spans x 10 to 22 and y 3 to 17, with its centre at (16, 10). The arc starts at 180
  // degrees, the point (10, 10) where the leg ended, and the negative sweep takes it clockwise
  // over the top to (22, 10). A positive sweep would hang the arch downwards.
  shackle.arcTo(QRectF(10, 3, 12, 14), 180, -180);
  shackle.lineTo(22, 15);
  painter.drawPath(shackle);
  // Without this the 3.5 pixel pen would also outline the body and make it 1.75 pixels larger on
  // each side.
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink);
  // Drawn after the shackle and starting at y 14, so it covers the ends of the legs at y 15 and
  // their round caps.
  painter.drawRoundedRect(QRectF(6, 14, 20, 15), 3, 3);
  painter.end();
  return QIcon(pixmap);
}

}  // namespace

// Does not return a null icon for an unknown name. For "trash" the order is the theme's
// "edit-delete", then the style's trash icon; for "xmark" it is "window-close", then the painted
// glyph, as that row has no standard icon.
QIcon themeSymbol(const QString& name) {
  for (const auto& choice : symbolChoices) {
    if (name != QLatin1String(choice.name)) continue;
    QIcon themed = QIcon::fromTheme(QString::fromLatin1(choice.themeName));
    // A theme that lacks the icon gives a null QIcon, and the search goes on to the row's other
    // sources.
    if (!themed.isNull()) return themed;
    if (choice.standard) return QApplication::style()->standardIcon(*choice.standard);
    // Must come before the glyph is painted: a null pointer would become an empty string and leave
    // a blank icon.
    if (!choice.glyph) return padlockIcon();
    return glyphIcon(QString::fromUtf8(choice.glyph));
  }
  return glyphIcon(QString::fromUtf8("\xE2\x80\xA2"));
}

// Keeps the name that was asked for, whichever source the icon came from, so the symbol can be
// read back from the button. The button must not be null.
void setSymbol(QAbstractButton* button, const QString& name) {
  button->setIcon(themeSymbol(name));
  button->setProperty(symbolProperty, name);
}

}  // namespace orvel
