/*
 * Collects the input for a new collection and drives its creation through the host's callback.
 * submit() copies the fields into a NewCollectionForm, whose check() yields either a message,
 * shown in the sheet, or a submission, passed to onCreate_. The sheet stays open with Create
 * disabled until the host calls back; success accepts the dialog, and a failure puts its text in
 * the error label and enables Create again.
 */
#include "OrvelUI/Views/DataSource/NewCollectionSheet.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {

NewCollectionSheet::NewCollectionSheet(DataSourceKind kind, std::vector<CollectionRef> existing, Create onCreate,
                                       QWidget* parent)
    : QDialog(parent), kind_(kind), existing_(std::move(existing)), onCreate_(std::move(onCreate)) {
  setObjectName("newCollectionSheet");
  setProperty("kind", QString::fromStdString(std::string(rawValue(kind))));
  setWindowTitle(L("New Collection"));
  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(themeSymbol("folder.badge.plus").pixmap(20, 20));
  header->addWidget(icon);
  auto* heading = new QLabel(L("New Collection"), this);
  heading->setObjectName("sheetTitle");
  QFont font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  header->addWidget(heading, 1);
  layout->addLayout(header);

  name_ = new QLineEdit(this);
  name_->setObjectName("newCollectionName");
  name_->setPlaceholderText(L("Name"));
  layout->addWidget(name_);
  // For other kinds vectorSize_ and distance_ stay null, which submit() tests before reading them.
  if (kind_ == DataSourceKind::vector) {
    auto* vector = new QFormLayout;
    vectorSize_ = new QLineEdit(this);
    vectorSize_->setObjectName("newCollectionVectorSize");
    vectorSize_->setPlaceholderText(L("Vector Size"));
    vector->addRow(L("Vector Size"), vectorSize_);
    distance_ = new QComboBox(this);
    distance_->setObjectName("newCollectionDistance");
    for (const char* distance : NewCollectionForm::distances) distance_->addItem(QString::fromLatin1(distance));
    vector->addRow(L("Distance"), distance_);
    layout->addLayout(vector);
  }
  error_ = new QLabel(this);
  error_->setObjectName("newCollectionError");
  error_->setStyleSheet(QStringLiteral("color: red;"));
  error_->setWordWrap(true);
  // Messages can come from the host, so they are shown literally; text that looks like HTML is not
  // rendered as markup.
  error_->setTextFormat(Qt::PlainText);
  layout->addWidget(error_);

  auto* buttons = new QDialogButtonBox(this);
  auto* cancel = buttons->addButton(L("Cancel"), QDialogButtonBox::RejectRole);
  // Push buttons in a QDialog are auto-default, so a focused Cancel would otherwise take the
  // Return key from Create.
  cancel->setAutoDefault(false);
  // ActionRole does not emit the box's accepted signal, so a click only runs submit() and the
  // dialog remains open while the host works.
  create_ = buttons->addButton(L("Create"), QDialogButtonBox::ActionRole);
  create_->setObjectName("newCollectionCreate");
  create_->setDefault(true);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(create_, &QPushButton::clicked, this, &NewCollectionSheet::submit);
  layout->addWidget(buttons);
  // As wide as its form is meant to be, and never narrower than its title needs.
  setMinimumWidth(formWidth);
  keepTitleWhole(this);
}

QString NewCollectionSheet::errorText() const { return error_->text(); }

void NewCollectionSheet::setCreating(bool creating) {
  // Blocks a second click while a creation is under way; Cancel stays usable.
  create_->setEnabled(!creating);
  create_->setText(creating ? L("Creating\xE2\x80\xA6") : L("Create"));
}

void NewCollectionSheet::submit() {
  NewCollectionForm form;
  form.kind = kind_;
  form.name = name_->text().toStdString();
  if (vectorSize_) form.vectorSizeText = vectorSize_->text().toStdString();
  if (distance_) form.distance = distance_->currentText().toStdString();
  auto checked = form.check(existing_);
  // The check returns a variant, and a string in it means the input was refused. Returning here
  // leaves Create enabled for another try, and the host is not called.
  if (auto* problem = std::get_if<std::string>(&checked)) {
    error_->setText(QString::fromStdString(*problem));
    return;
  }
  // Refers into the local result of the check, so the reference and options given to the host are
  // valid only during the call; a host that works on later needs its own copies.
  const auto& submission = std::get<NewCollectionForm::Submission>(checked);
  setCreating(true);
  QPointer<NewCollectionSheet> self(this);
  // The user can cancel before the answer arrives and the sheet may then be gone, so the callback
  // goes through a QPointer. No value means success.
  onCreate_(submission.ref, submission.options, [self](std::optional<std::string> failure) {
    if (!self) return;
    self->setCreating(false);
    if (!failure) return self->accept();
    self->error_->setText(QString::fromStdString(*failure));
  });
}

}  // namespace orvel
