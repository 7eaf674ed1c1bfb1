/*
 * Builds and runs the cell viewer dialog. The constructor derives a working text and the list of
 * tabs from the value, creates a pane for each view whether or not its tab is offered, and ends by
 * selecting the first tab. From then on a click on a segment goes through setTab, which switches
 * the pane and decides whether staging is possible. Typing updates the working text, which the
 * JSON pane and the save callback both read.
 */
#include "OrvelUI/Views/Grids/CellViewerSheet.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "OrvelCore/HexDump.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedLabels.h"
#include "OrvelUI/Views/Grids/CellImage.h"
#include "OrvelUI/Views/Grids/ReadOnlyTextView.h"
#include "OrvelUI/Views/Grids/ScaledImageView.h"

namespace orvel {

CellViewerSheet::CellViewerSheet(OrvelValue value, std::string columnName, bool editable,
                                 std::function<void(const std::string&)> onSave, QWidget* parent)
    : QDialog(parent), value_(std::move(value)), onSave_(std::move(onSave)), editable_(editable) {
  setFixedSize(680, 480);
  setModal(true);
  setWindowTitle(QString::fromStdString(columnName));
  // A value without a display string starts with an empty working text.
  text_ = value_.displayString().value_or("");
  auto tabs = availableTabs(value_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(10, 10, 10, 10);
  auto* name = boldLabel(QString::fromStdString(columnName), nullptr);
  name->setObjectName("columnName");
  header->addWidget(name);
  header->addStretch();
  // With a single tab there is nothing to choose, so picker_ stays null and setTab has to check
  // it.
  if (tabs.size() >= 2) {
    // A segmented picker: one checkable segment per offered tab, 90 pixels each.
    auto* segments = new QWidget;
    segments->setObjectName("tabPicker");
    segments->setFixedWidth(90 * static_cast<int>(tabs.size()));
    auto* row = new QHBoxLayout(segments);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    picker_ = new QButtonGroup(this);
    for (auto tab : tabs) {
      auto* segment = new QPushButton(title(tab));
      segment->setCheckable(true);
      // Push buttons in a dialog are auto-default, so without this Enter could press a segment.
      segment->setAutoDefault(false);
      segment->setFocusPolicy(Qt::NoFocus);
      row->addWidget(segment);
      // The enum value serves as the button id, so idClicked can be cast straight back to a tab:
      // json is id 1.
      picker_->addButton(segment, static_cast<int>(tab));
    }
    // idClicked fires on user clicks only, so the setChecked call inside setTab does not lead back
    // here.
    connect(picker_, &QButtonGroup::idClicked, this, [this](int id) { setTab(static_cast<CellViewerTab>(id)); });
    header->addWidget(segments);
  }
  layout->addLayout(header);
  layout->addWidget(lineDivider());

  panes_ = new QStackedWidget;
  // Either widget becomes the stack's first page. setTab relies on that when it selects the text
  // pane by index 0.
  if (editable_) {
    editor_ = new MonospacedEditor;
    editor_->setObjectName("textEditor");
    editor_->setPlainText(QString::fromStdString(text_));
    // Connected after the first fill, so text_ keeps the value's own display text until the user
    // edits.
    connect(editor_, &QPlainTextEdit::textChanged, this, &CellViewerSheet::textEdited);
    panes_->addWidget(editor_);
  } else {
    textView_ = new ReadOnlyTextView;
    textView_->setObjectName("textView");
    textView_->setPlainText(QString::fromStdString(text_));
    panes_->addWidget(textView_);
  }
  jsonView_ = new ReadOnlyTextView;
  jsonView_->setObjectName("jsonView");
  hexView_ = new ReadOnlyTextView;
  hexView_->setObjectName("hexView");
  if (value_.kind() == OrvelValue::Kind::bytes)
    hexView_->setPlainText(QString::fromStdString(HexDump::format(value_.bytesValue(), 16, 65536)));
  // The view is also the owner passed to decodeFor, so a result that arrives after the dialog is
  // destroyed is dropped and the captured pointer is not used. A small image is set before
  // decodeFor returns.
  imageView_ = new ScaledImageView;
  imageView_->setObjectName("imageView");
  // Decoded once for this presentation, and only when the bytes are an image.
  if (std::find(tabs.begin(), tabs.end(), CellViewerTab::image) != tabs.end())
    cellimage::decodeFor(imageView_, value_.bytesValue(), [view = imageView_](QImage image) { view->setImage(image); });
  panes_->addWidget(jsonView_);
  panes_->addWidget(hexView_);
  panes_->addWidget(imageView_);
  layout->addWidget(panes_, 1);
  layout->addWidget(lineDivider());

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(10, 10, 10, 10);
  if (value_.kind() == OrvelValue::Kind::bytes) {
    // The traditional format counts in steps of 1024 with one decimal here, so 1536 bytes read as
    // 1.5 kB.
    auto size = QLocale().formattedDataSize(static_cast<qint64>(value_.bytesValue().size()), 1,
                                            QLocale::DataSizeTraditionalFormat);
    auto* sizeLabel = new QLabel(size);
    sizeLabel->setObjectName("byteCount");
    footer->addWidget(sizeLabel);
  }
  footer->addStretch();
  auto* close = new QPushButton(L("Close"));
  close->setObjectName("closeButton");
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);  // Escape rejects as well
  footer->addWidget(close);
  // Without a callback there is nowhere to send the text, so an editable sheet then has an editor
  // but no stage button.
  if (editable_ && onSave_) {
    stageButton_ = new QPushButton(L("Stage Change"));
    stageButton_->setObjectName("stageButton");
    stageButton_->setDefault(true);
    connect(stageButton_, &QPushButton::clicked, this, &CellViewerSheet::stageChange);
    footer->addWidget(stageButton_);
  }
  layout->addLayout(footer);

  // Comes last because setTab needs the panes, the picker and the stage button in place. For bytes
  // the first tab is hex, so the stage button starts disabled.
  setTab(tabs.empty() ? CellViewerTab::text : tabs.front());
}

void CellViewerSheet::setTab(CellViewerTab tab) {
  tab_ = tab;
  // The button is null for a tab that was not offered; the pane still switches, but no segment
  // changes.
  if (picker_)
    if (auto* segment = picker_->button(static_cast<int>(tab))) segment->setChecked(true);
  switch (tab) {
    case CellViewerTab::text: panes_->setCurrentIndex(0); break;
    case CellViewerTab::json: {
      // The working text, so that edits made on the Text tab show here pretty-printed.
      auto pretty = HexDump::prettyJSON(text_);
      // Filled anew on each visit, since the text may have changed in between. Text that does not
      // parse, such as a half-typed object, is shown as it stands.
      jsonView_->setPlainText(QString::fromStdString(pretty.value_or(text_)));
      panes_->setCurrentWidget(jsonView_);
      break;
    }
    case CellViewerTab::hex: panes_->setCurrentWidget(hexView_); break;
    case CellViewerTab::image: panes_->setCurrentWidget(imageView_); break;
  }
  if (stageButton_) stageButton_->setEnabled(tab == CellViewerTab::text);
}

QString CellViewerSheet::paneText() const {
  // A pane that is not a plain text edit yields an empty string.
  if (auto* text = qobject_cast<QPlainTextEdit*>(panes_->currentWidget())) return text->toPlainText();
  return {};
}

void CellViewerSheet::textEdited() { text_ = editor_->toPlainText().toStdString(); }

void CellViewerSheet::stageChange() {
  // Mirrors the disabled button: only the Text tab may stage.
  if (tab_ != CellViewerTab::text) return;
  // A moved-from std::function has an unspecified state, hence the explicit null. The member is
  // cleared before the call, so a nested call cannot save twice.
  auto save = std::move(onSave_);
  onSave_ = nullptr;  // at most once per presentation
  if (save) save(text_);
  accept();
}

}  // namespace orvel
