/*
 * Wires a toolbar, an editor and a result pane to a shared tab state and keeps them in step.
 * Typing writes the script straight into the state, and the state's changed signal comes back
 * through watch_ to refresh(), which redraws all three parts. Run and Stop only forward to the
 * state. A subclass constructor has to call placeEditor(), because until then the editor has no
 * place in the splitter and the first refresh has not happened.
 */
#include "OrvelUI/Views/DataSource/JSONQueryTabView.h"

#include <QFrame>
#include <QPointer>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelPlatform/MainActor.h"
#include "OrvelUI/Views/DataSource/DataSourceResultPane.h"
#include "OrvelUI/Views/DataSource/MongoShellTextView.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Editor/QueryTabToolbar.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

JSONQueryTabView::JSONQueryTabView(std::shared_ptr<JSONQueryTabState> state, JSONQueryTabInputs inputs,
                                   QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), state_(std::move(state)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  toolbar_ = new QueryTabToolbar(this);
  toolbar_->onRun = [this] { run(); };
  toolbar_->onStop = [this] { stop(); };
  if (inputs_.onSave) {
    auto* save = new QToolButton(toolbar_);
    save->setObjectName("saveQueryButton");
    save->setText(L("Save"));
    save->setToolTip(L("Save query"));
    save->setProperty("toolbarButton", true);
    setSymbol(save, QStringLiteral("square.and.arrow.down"));
    QueryTabToolbar::styleButton(save, toolbar_->showsButtonLabels());
    connect(save, &QToolButton::clicked, this, [this] {
      if (inputs_.onSave) inputs_.onSave();
    });
    toolbar_->leading()->addWidget(save);
    save_ = save;
  }
  layout->addWidget(toolbar_);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  layout->addWidget(divider);

  split_ = new QSplitter(Qt::Vertical, this);
  split_->setChildrenCollapsible(false);
  editor_ = new MongoShellTextView(this);
  editor_->setObjectName("jsonQueryEditor");
  editor_->setPlainText(QString::fromStdString(state_->scriptText));
  editor_->onRunAll = [this] { run(); };
  editor_->onRunCurrent = [this] { run(); };
  editor_->onBecomeFirstResponder = [this] { reportFocus(); };
  QPointer<JSONQueryTabView> self(this);
  // Connected after the initial setPlainText(), so loading the script does not write it back to
  // the state.
  connect(editor_, &QPlainTextEdit::textChanged, this, [self] {
    if (self) self->state_->scriptText = self->editor_->toPlainText().toStdString();
  });
  results_ = new DataSourceResultPane(inputs_.isProduction, split_);
  results_->setMinimumHeight(100);
  layout->addWidget(split_, 1);

  watch_ = state_->changed.connect([self] {
    if (self) self->refresh();
  });
}

void JSONQueryTabView::placeEditor(QWidget* editorArea) {
  editorArea->setMinimumHeight(140);
  // Index 0 puts the area above the result pane, which already joined the splitter by being
  // created with split_ as its parent.
  split_->insertWidget(0, editorArea);
  split_->setStretchFactor(0, 1);
  split_->setStretchFactor(1, 1);
  // refresh() is virtual. Called from a subclass constructor, this reaches that subclass's
  // override, so every widget the override reads must exist before placeEditor() is called.
  refresh();
  takeFocusIfAsked();
}

void JSONQueryTabView::run() {
  // The editor's run keys also end here, so a tab without a session is stopped here as well as by
  // the toolbar state.
  if (!inputs_.session) return;
  state_->run(*inputs_.session, inputs_.onApplyWrite, inputs_.onRefreshSchema);
}

void JSONQueryTabView::stop() { state_->cancel(); }

void JSONQueryTabView::refresh() {
  toolbar_->setState(inputs_.session.has_value() && !state_->isRunning, state_->isRunning, inputs_.isProduction);
  editor_->setScript(QString::fromStdString(state_->scriptText));
  results_->show(state_->buffer, state_->lastError);
  takeFocusIfAsked();
}

void JSONQueryTabView::takeFocusIfAsked() {
  // An editor on the hidden page of a stack is not visible to this view, so the request stays
  // pending until a refresh finds it shown.
  if (!state_->pendingFocus || !editor_->isVisibleTo(this)) return;
  // Cleared before posting, so the next refresh does not queue a second focus change. The editor
  // may be gone when the posted call runs, hence the QPointer.
  state_->pendingFocus = false;
  QPointer<MongoShellTextView> editor(editor_);
  MainActor::post([editor] {
    if (editor && editor->window()->isVisible()) editor->setFocus(Qt::OtherFocusReason);
  });
}

void JSONQueryTabView::reportFocus() {
  if (inputs_.onFocus) inputs_.onFocus();
}

}  // namespace orvel
