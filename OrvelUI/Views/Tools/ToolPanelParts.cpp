/*
 * Builds the widgets the tool panels share out of plain Qt parts, handing each to the parent it is
 * given, so callers never delete them. A panel asks makeToolHeader for its top row and then
 * appends its own controls through headerRow. The confirmation question does not block: it returns
 * as soon as the dialog is open, and the caller's work continues in the callback.
 */
#include "OrvelUI/Views/Tools/ToolPanelParts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {

// The field is made when `search` is non-null, whatever the placeholder, and the pointer is
// written back so the panel can connect to it.
QWidget* makeToolHeader(const QString& symbol, const QString& title, QWidget* parent, QLineEdit** search,
                        const QString& searchPlaceholder) {
  auto* header = new QWidget(parent);
  header->setObjectName("toolHeader");
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(10, 10, 10, 10);
  auto* icon = new QLabel(header);
  icon->setPixmap(themeSymbol(symbol).pixmap(16, 16));
  row->addWidget(icon);
  auto* heading = new QLabel(title, header);
  heading->setObjectName("toolTitle");
  QFont font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  row->addWidget(heading);
  // The stretch takes the free width, so the search field and whatever a panel appends later sit
  // at the right edge.
  row->addStretch();
  if (search) {
    *search = new QLineEdit(header);
    (*search)->setObjectName("toolSearch");
    (*search)->setPlaceholderText(searchPlaceholder);
    (*search)->setFixedWidth(240);
    row->addWidget(*search);
  }
  return header;
}

// The cast is unchecked: pass only a widget from makeToolHeader, whose layout is a QHBoxLayout.
QHBoxLayout* headerRow(QWidget* header) { return static_cast<QHBoxLayout*>(header->layout()); }

QWidget* makeToolEmptyState(const QString& symbol, const QString& title, const QString& description, QWidget* parent) {
  auto* empty = new QWidget(parent);
  empty->setObjectName("toolEmptyState");
  auto* column = new QVBoxLayout(empty);
  column->addStretch();
  auto* icon = new QLabel(empty);
  icon->setPixmap(themeSymbol(symbol).pixmap(32, 32));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  auto* heading = new QLabel(title, empty);
  heading->setObjectName("toolEmptyTitle");
  heading->setAlignment(Qt::AlignCenter);
  QFont font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  column->addWidget(heading);
  auto* text = new QLabel(description, empty);
  text->setObjectName("toolEmptyDescription");
  text->setAlignment(Qt::AlignCenter);
  column->addWidget(text);
  // Together with the stretch at the top, this keeps the content vertically centred.
  column->addStretch();
  return empty;
}

void confirmDestructive(QWidget* parent, const QString& title, const QString& message, const QString& actionTitle,
                        std::function<void()> confirmed, const QString& typedWord) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName("toolConfirmation");
  // The dialog deletes itself once answered, so nobody may keep a pointer to it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowTitle(title);
  auto* layout = new QVBoxLayout(dialog);
  auto* heading = new QLabel(title, dialog);
  QFont font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  layout->addWidget(heading);
  auto* text = new QLabel(message, dialog);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(dialog);
  auto* act = buttons->addButton(actionTitle, QDialogButtonBox::DestructiveRole);
  act->setObjectName("confirmAction");
  auto* cancel = buttons->addButton(L("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName("confirmCancel");
  // Return in the typed field therefore cancels instead of running the action.
  cancel->setDefault(true);
  if (!typedWord.isEmpty()) {
    layout->addWidget(new QLabel(L("Type %@ to confirm.", typedWord), dialog));
    auto* typed = new QLineEdit(dialog);
    typed->setObjectName("confirmTyped");
    layout->addWidget(typed);
    act->setEnabled(false);
    // The comparison is exact and runs on each edit: for "users", "Users" leaves the button off,
    // "users" enables it, and one more character disables it again.
    QObject::connect(typed, &QLineEdit::textChanged, act,
                     [act, typedWord](const QString& value) { act->setEnabled(value == typedWord); });
  }
  layout->addWidget(buttons);
  // A button with the destructive role does not close the dialog by itself, hence the accept. Qt
  // defers the deletion, so the captured callback is still alive when it runs after closing.
  QObject::connect(act, &QPushButton::clicked, dialog, [dialog, confirmed = std::move(confirmed)] {
    dialog->accept();
    if (confirmed) confirmed();
  });
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  keepTitleWhole(dialog);
  dialog->open();
}

}  // namespace orvel
