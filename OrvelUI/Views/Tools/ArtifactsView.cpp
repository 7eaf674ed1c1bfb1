/*
 * Lists saved artifacts with a search field, and offers to open or delete each one and to save the
 * current payload under a title. The data stays behind the callbacks in the inputs: the view holds
 * a copy of the list, and after a save, a delete or being shown it calls reload(), which fetches
 * the list and redraws. A search redraws from the copy alone. refreshButtons() asks for the
 * payload afresh each time, so the save controls follow what can be saved now.
 */
#include "OrvelUI/Views/Tools/ArtifactsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelUI/Models/Tools/ArtifactList.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Tools/ToolPanelParts.h"

namespace orvel {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
// A string_view need not end in a zero byte, so the length is passed along. Both overloads read
// the bytes as UTF-8.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
}  // namespace

ArtifactsView::ArtifactsView(ArtifactsInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), artifacts_(inputs_.artifacts) {
  setObjectName("artifactsView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Sets search_ through the pointer; the connection below and shown() both rely on it.
  layout->addWidget(makeToolHeader("shippingbox", L("Artifacts"), this, &search_, L("Search artifacts")));

  form_ = new QWidget(this);
  form_->setObjectName("artifactSaveForm");
  auto* formRow = new QHBoxLayout(form_);
  formRow->setContentsMargins(10, 10, 10, 10);
  draftTitle_ = new QLineEdit(form_);
  draftTitle_->setObjectName("artifactTitle");
  draftTitle_->setPlaceholderText(L("Title"));
  formRow->addWidget(draftTitle_, 1);
  saveButton_ = new QPushButton(L("Save"), form_);
  saveButton_->setObjectName("artifactSave");
  // In a dialog an auto-default button can be pressed by Enter in a text field; this and the same
  // call on the other buttons prevent that.
  saveButton_->setAutoDefault(false);
  formRow->addWidget(saveButton_);
  form_->hide();
  layout->addWidget(form_);

  body_ = new QStackedWidget(this);
  // The order of adding matters: redraw() picks page 0 for the empty state and page 1 for the
  // list.
  body_->addWidget(makeToolEmptyState("shippingbox", L("No artifacts yet"), L("Save Current Query"), body_));
  list_ = new QListWidget(body_);
  list_->setObjectName("artifactsList");
  body_->addWidget(list_);
  layout->addWidget(body_, 1);

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(10, 10, 10, 10);
  showForm_ = new QPushButton(themeSymbol("plus"), L("Save Current Query"), this);
  showForm_->setObjectName("artifactShowForm");
  showForm_->setAutoDefault(false);
  footer->addWidget(showForm_);
  footer->addStretch();
  auto* close = new QPushButton(L("Close"), this);
  close->setObjectName("toolClose");
  close->setAutoDefault(false);
  footer->addWidget(close);
  layout->addLayout(footer);

  connect(search_, &QLineEdit::textChanged, this, [this] { redraw(); });
  connect(showForm_, &QPushButton::clicked, this, [this] { form_->setVisible(!form_->isVisible()); });
  connect(draftTitle_, &QLineEdit::textChanged, this, [this] { refreshButtons(); });
  connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
  connect(close, &QPushButton::clicked, this, [this] {
    if (inputs_.onClose) inputs_.onClose();
  });
  if (inputs_.watchPayload) {
    QPointer<ArtifactsView> self(this);
    // Read again once per turn of the event loop, however many changes it brought.
    watch_ = inputs_.watchPayload([self] {
      if (!self || self->refreshPending_) return;
      self->refreshPending_ = true;
      QTimer::singleShot(0, self, [self] {
        if (!self) return;
        // Lowered before the payload is read, so a change that arrives during the read schedules
        // another refresh instead of being lost.
        self->refreshPending_ = false;
        self->refreshButtons();
      });
    });
  }
  redraw();
}

// The list may have changed while the view was hidden, so each showing fetches it again.
void ArtifactsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reload();
}

void ArtifactsView::reload() {
  // Without a reload callback the list from the inputs stays and is only drawn again.
  if (inputs_.reload) artifacts_ = inputs_.reload();
  redraw();
}

// Filters a copy and leaves artifacts_ whole, so a changed search text always starts from the full
// list.
std::vector<Artifact> ArtifactsView::shown() const { return filteredArtifacts(artifacts_, search_->text().toStdString()); }

void ArtifactsView::refreshButtons() {
  auto payload = inputs_.currentPayload ? inputs_.currentPayload() : std::nullopt;
  // A missing callback, no payload and an empty payload all count as nothing to save. The title
  // isn't trimmed, so a single space is enough to enable Save.
  const bool hasPayload = payload && !payload->empty();
  showForm_->setEnabled(hasPayload);
  saveButton_->setEnabled(hasPayload && !draftTitle_->text().isEmpty());
}

void ArtifactsView::redraw() {
  refreshButtons();
  list_->clear();
  auto rows = shown();
  for (const auto& artifact : rows) {
    auto* item = new QListWidgetItem(list_);
    item->setData(Qt::UserRole, q(artifact.id.string()));
    auto* row = makeRow(artifact);
    // A list item doesn't take its size from the widget set on it; without the hint the two-line
    // row would be cut to the height of an empty item.
    item->setSizeHint(row->sizeHint());
    list_->setItemWidget(item, row);
  }
  body_->setCurrentIndex(rows.empty() ? 0 : 1);
}

QWidget* ArtifactsView::makeRow(const Artifact& artifact) {
  auto* row = new QWidget(list_);
  row->setObjectName("artifactRow");
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(6, 2, 6, 2);
  line->setSpacing(10);
  auto* icon = new QLabel(row);
  icon->setPixmap(themeSymbol(q(artifactKindSymbol(artifact.kind))).pixmap(16, 16));
  line->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  auto* title = new QLabel(q(artifact.title), row);
  title->setObjectName("artifactRowTitle");
  // A label guesses the format by default, and a title such as <b>x</b> would be drawn as markup.
  title->setTextFormat(Qt::PlainText);
  QFont medium = title->font();
  medium.setWeight(QFont::Medium);
  title->setFont(medium);
  texts->addWidget(title);
  auto* kind = new QLabel(q(rawValue(artifact.kind)), row);
  kind->setObjectName("artifactRowKind");
  QPalette secondary = kind->palette();
  // Taking the palette's placeholder colour keeps the kind dimmer than the title in light and dark
  // themes alike.
  secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
  kind->setPalette(secondary);
  texts->addWidget(kind);
  line->addLayout(texts, 1);
  auto button = [row, line](const char* symbol, const char* help, const char* name) {
    auto* b = new QToolButton(row);
    b->setObjectName(QString::fromLatin1(name));
    setSymbol(b, QString::fromLatin1(symbol));
    b->setToolTip(L(help));
    b->setAutoRaise(true);
    line->addWidget(b, 0, Qt::AlignTop);
    return b;
  };
  // The lambda copies the artifact because the list redraw() loops over is local and gone by the
  // time of a click. Opening an artifact also closes the panel.
  connect(button("arrow.up.right.square", "Open", "artifactOpen"), &QToolButton::clicked, this, [this, artifact] {
    if (inputs_.onOpen) inputs_.onOpen(artifact);
    if (inputs_.onClose) inputs_.onClose();
  });
  connect(button("trash", "Delete", "artifactDelete"), &QToolButton::clicked, this, [this, artifact] {
    QPointer<ArtifactsView> self(this);
    confirmDestructive(this, L("Delete artifact?"),
                       L("\xE2\x80\x9C%@\xE2\x80\x9D will be deleted. This cannot be undone.", q(artifact.title)),
                       L("Delete"), [self, id = artifact.id] {
                         // The view may be gone by the time the user confirms. Only the id is
                         // needed then, and the list is fetched again instead of having the entry
                         // removed here.
                         if (!self) return;
                         if (self->inputs_.onDelete) self->inputs_.onDelete(id);
                         self->reload();
                       });
  });
  return row;
}

// Only the button saves; the title goes as typed.
void ArtifactsView::save() {
  // Tests again what refreshButtons() tested, since the payload may have changed since the buttons
  // were last set. The payload serves only as a test here: onSave gets just the title.
  auto payload = inputs_.currentPayload ? inputs_.currentPayload() : std::nullopt;
  if (!payload || payload->empty() || draftTitle_->text().isEmpty()) return;
  if (inputs_.onSave) inputs_.onSave(draftTitle_->text().toStdString());
  // Clearing the field fires textChanged, which runs refreshButtons() and turns Save off until a
  // new title is typed.
  draftTitle_->clear();
  form_->hide();
  reload();
}

}  // namespace orvel
