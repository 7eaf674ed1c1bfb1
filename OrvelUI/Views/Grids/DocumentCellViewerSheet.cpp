/*
 * Builds a fixed-size dialog around one text view holding the document's formatted JSON, with an
 * error label that starts hidden and a row of buttons below. stageChange() parses the current
 * text, then either reveals the label or passes the result to onSave_ and accepts; closing rejects
 * without calling it. onSave_ also serves as the mark that nothing has been handed over yet.
 */
#include "OrvelUI/Views/Grids/DocumentCellViewerSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Grids/DocumentJSONText.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedLabels.h"
#include "OrvelUI/Views/Grids/ReadOnlyTextView.h"

namespace orvel {

DocumentCellViewerSheet::DocumentCellViewerSheet(std::string title, const OrvelDocument& document, bool editable,
                                                 std::function<void(const OrvelDocument&)> onSave, QWidget* parent)
    : QDialog(parent), onSave_(std::move(onSave)) {
  setFixedSize(680, 480);
  setModal(true);
  setWindowTitle(QString::fromStdString(title));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(10, 10, 10, 10);
  auto* heading = boldLabel(QString::fromStdString(title), nullptr);
  heading->setObjectName("title");
  header->addWidget(heading);
  header->addStretch();
  layout->addLayout(header);
  layout->addWidget(lineDivider());

  // Both widgets are kept through the same base pointer, so text() works in either mode.
  if (editable) {
    textView_ = new MonospacedEditor;
    textView_->setObjectName("documentEditor");
  } else {
    textView_ = new ReadOnlyTextView;
    textView_->setObjectName("documentText");
  }
  textView_->setPlainText(QString::fromStdString(prettyDocumentText(document)));
  layout->addWidget(textView_, 1);
  layout->addWidget(lineDivider());

  auto* footer = new QVBoxLayout;
  footer->setContentsMargins(10, 10, 10, 10);
  footer->setSpacing(4);
  parseError_ = new QLabel;
  parseError_->setObjectName("parseError");
  auto palette = parseError_->palette();
  palette.setColor(QPalette::WindowText, QColor(255, 59, 48));
  parseError_->setPalette(palette);
  parseError_->hide();
  footer->addWidget(parseError_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* close = new QPushButton(L("Close"));
  close->setObjectName("closeButton");
  // Push buttons in a dialog are auto-default, so without this Enter could press Close and drop
  // the edits.
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);  // Escape rejects as well
  buttons->addWidget(close);
  // Without a callback the text can still be edited, but there is no button to hand it over.
  if (editable && onSave_) {
    auto* stage = new QPushButton(L("Stage Change"));
    stage->setObjectName("stageButton");
    stage->setDefault(true);
    connect(stage, &QPushButton::clicked, this, &DocumentCellViewerSheet::stageChange);
    buttons->addWidget(stage);
  }
  footer->addLayout(buttons);
  layout->addLayout(footer);
}

QString DocumentCellViewerSheet::text() const { return textView_->toPlainText(); }

// isHidden() reflects the label's own hide(); isVisible() would also be false while the sheet
// itself is not on screen.
QString DocumentCellViewerSheet::parseError() const { return parseError_->isHidden() ? QString() : parseError_->text(); }

void DocumentCellViewerSheet::stageChange() {
  if (!onSave_) return;
  auto document = parseDocumentText(text().toStdString());
  // onSave_ is untouched on this path, so the text can be corrected and staged again.
  if (!document) {
    parseError_->setText(L("Invalid JSON"));
    parseError_->show();
    return;
  }
  // Emptied before the call, so a stageChange() entered again from inside the callback returns at
  // once. The explicit null is needed because a moved-from std::function has no specified state.
  auto save = std::move(onSave_);
  onSave_ = nullptr;  // at most once per presentation
  save(*document);
  accept();
}

}  // namespace orvel
