/*
 * Turns a symbol name into a QIcon by a linear search of one fixed table. Each entry pairs the
 * name with a desktop theme icon and a style pixmap, and editorSymbol() tries them in that order.
 * setEditorSymbol() puts the result on a button and keeps the name beside it.
 */
#include "OrvelUI/Views/Editor/EditorSymbols.h"

#include <QAbstractButton>
#include <QApplication>
#include <QStyle>

namespace orvel {

namespace {

struct SymbolChoice {
  const char* name;
  const char* themeName;
  QStyle::StandardPixmap fallback;
};

// Names must match exactly and the first match wins, so a name belongs here once;
// line.3.horizontal and line.horizontal.3 are separate entries with different fallbacks.
constexpr SymbolChoice symbolChoices[] = {
    {"play.fill", "media-playback-start", QStyle::SP_MediaPlay},
    {"stop.fill", "media-playback-stop", QStyle::SP_MediaStop},
    {"chart.bar.doc.horizontal", "document-properties", QStyle::SP_FileDialogDetailedView},
    {"text.alignleft", "format-justify-left", QStyle::SP_FileDialogListView},
    {"tablecells", "x-office-spreadsheet", QStyle::SP_FileDialogDetailedView},
    {"info.circle", "dialog-information", QStyle::SP_MessageBoxInformation},
    {"chevron.down", "go-down", QStyle::SP_ArrowDown},
    {"chevron.up", "go-up", QStyle::SP_ArrowUp},
    {"line.3.horizontal", "format-justify-fill", QStyle::SP_ToolBarVerticalExtensionButton},
    {"play.circle", "media-playback-start", QStyle::SP_MediaPlay},
    {"plus.rectangle.on.rectangle", "list-add", QStyle::SP_FileDialogNewFolder},
    {"arrow.triangle.branch", "view-list-tree", QStyle::SP_DirOpenIcon},
    {"square.and.arrow.up", "document-export", QStyle::SP_DialogSaveButton},
    {"chart.bar", "office-chart-bar", QStyle::SP_FileDialogContentsView},
    {"clock.badge.checkmark", "appointment-new", QStyle::SP_BrowserReload},
    {"checkmark", "emblem-ok", QStyle::SP_DialogApplyButton},
    {"xmark.octagon.fill", "dialog-error", QStyle::SP_MessageBoxCritical},
    {"doc.on.doc", "edit-copy", QStyle::SP_FileDialogNewFolder},
    {"line.horizontal.3", "format-justify-fill", QStyle::SP_FileIcon},
    {"circle.fill", "media-record", QStyle::SP_MediaStop},
    {"textformat.abc", "format-text-bold", QStyle::SP_FileIcon},
    {"cylinder.split.1x2", "view-list-details", QStyle::SP_FileDialogListView},
    {"bolt", "system-run", QStyle::SP_BrowserReload},
    {"gearshape.2", "preferences-system", QStyle::SP_ComputerIcon},
    {"function", "accessories-calculator", QStyle::SP_FileIcon},
    {"square.and.pencil", "document-edit", QStyle::SP_FileDialogNewFolder},
};

}  // namespace

QIcon editorSymbol(const QString& name) {
  for (const auto& choice : symbolChoices) {
    if (name != QLatin1String(choice.name)) continue;
    QIcon themed = QIcon::fromTheme(QString::fromLatin1(choice.themeName));
    // A theme without the icon yields a null QIcon, and the style's pixmap takes its place:
    // play.fill becomes SP_MediaPlay when media-playback-start is missing.
    return themed.isNull() ? QApplication::style()->standardIcon(choice.fallback) : themed;
  }
  // A name that is not in the table gives an empty icon rather than an error.
  return {};
}

void setEditorSymbol(QAbstractButton* button, const QString& name) {
  button->setIcon(editorSymbol(name));
  // Set even when no icon was found, as a QIcon cannot be asked for the symbol it came from.
  button->setProperty("symbol", name);
}

}  // namespace orvel
