/*
 * Binds a script editor, a toolbar and a row of result buttons to one shared shell state. Edits go
 * into the state's scriptText, runs and result selection go through the state too, and its changed
 * signal leads back to refresh(), which redraws everything from it. A single result pane serves
 * all results: showSelected() hands it the buffer of the selected one. The constructor connects
 * the signal and refreshes before it may start a run, so the changes of that run already reach a
 * complete view.
 */
#include "OrvelUI/Views/DataSource/MongoShellTabView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelPlatform/MainActor.h"
#include "OrvelUI/Models/DataSource/MongoShellCompletionProvider.h"
#include "OrvelUI/Views/DataSource/DataSourceResultPane.h"
#include "OrvelUI/Views/DataSource/MongoShellTextView.h"
#include "OrvelUI/Views/Editor/QueryResultContainerView.h"
#include "OrvelUI/Views/Editor/QueryTabToolbar.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

MongoShellTabView::MongoShellTabView(MongoShellTabInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName("mongoShellTab");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  toolbar_ = new QueryTabToolbar(this);
  toolbar_->onRun = [this] { run(); };
  toolbar_->onStop = [this] { stop(); };
  layout->addWidget(toolbar_);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  layout->addWidget(divider);

  auto* split = new QSplitter(Qt::Vertical, this);
  editor_ = new MongoShellTextView(split);
  editor_->setMinimumHeight(120);
  // Set before textChanged is connected below, so the initial load does not write the script back
  // to the state.
  editor_->setPlainText(QString::fromStdString(inputs_.state->scriptText));
  // The provider keeps its own copy of the collection names, so it does not depend on inputs_ or
  // on this view.
  editor_->setCompletionItems([collections = inputs_.collections](const std::u16string& text, std::size_t caret) {
    auto at = static_cast<std::ptrdiff_t>(caret);
    return MongoShellCompletionProvider::narrowed(
        MongoShellCompletionProvider::suggestions(text, at, collections, {}), text, at);
  });
  editor_->onRunAll = [this] { run(); };
  editor_->onRunCurrent = [this] { run(); };
  editor_->onBecomeFirstResponder = [this] {
    if (inputs_.onFocus) inputs_.onFocus();
  };
  QPointer<MongoShellTabView> self(this);
  connect(editor_, &QPlainTextEdit::textChanged, this, [self] {
    if (!self) return;
    self->inputs_.state->scriptText = self->editor_->toPlainText().toStdString();
  });
  split->addWidget(editor_);

  results_ = new QueryResultContainerView(split);
  results_->setMinimumHeight(100);
  pane_ = new DataSourceResultPane(inputs_.isProduction, results_);
  results_->setContent(pane_);
  split->addWidget(results_);
  layout->addWidget(split, 1);

  // The state is shared and may outlive this view, so the callback checks the QPointer before it
  // touches any widget.
  watch_ = inputs_.state->changed.connect([self] {
    if (self) self->refresh();
  });
  refresh();
  if (inputs_.state->pendingFocus) {
    // Cleared at once so that the request is served a single time. The focus change itself is
    // posted, to run after construction has finished.
    inputs_.state->pendingFocus = false;
    MainActor::post([self] {
      if (self) self->editor_->setFocus();
    });
  }
  // A tab opened with a script shows its results at once, but only a script that only
  // reads: one that writes waits for the user's Run.
  if (inputs_.state->results.empty() && inputs_.session && MongoShellTabState::isReadOnly(inputs_.state->scriptText))
    run();
}

void MongoShellTabView::run() {
  // The editor's run keys call this even when the toolbar offers no Run, so the missing session is
  // checked here too.
  if (!inputs_.session) return;
  inputs_.state->run(*inputs_.session, inputs_.onApplyWrite, inputs_.onRefreshSchema);
}

void MongoShellTabView::stop() { inputs_.state->cancel(); }

DocumentGridView* MongoShellTabView::grid() const { return pane_->grid(); }
DataSourceStatusBar* MongoShellTabView::statusBar() const { return pane_->statusBar(); }

// Reads the buttons back from the tab layout instead of keeping a second list. Layout order is
// result order, which refresh() relies on when it pairs button i with result i.
std::vector<QAbstractButton*> MongoShellTabView::resultButtons() const {
  std::vector<QAbstractButton*> buttons;
  for (int i = 0; i < results_->tabs()->count(); ++i)
    if (auto* b = qobject_cast<QAbstractButton*>(results_->tabs()->itemAt(i)->widget())) buttons.push_back(b);
  return buttons;
}

void MongoShellTabView::refresh() {
  const auto& state = *inputs_.state;
  // With a session, an idle tab passes true and false here, a running one false and true; without
  // a session the first value stays false.
  toolbar_->setState(inputs_.session.has_value() && !state.isRunning, state.isRunning, inputs_.isProduction);
  // The script may be replaced from outside the editor (the assistant's proposal): what
  // the editor shows is what Run runs.
  editor_->setScript(QString::fromStdString(state.scriptText));
  results_->setEmpty(state.results.empty());
  // One button per result: rebuilt when the list changed, re-marked always.
  if (buttonCount_ != state.results.size() || resultButtons().size() != state.results.size()) {
    // takeAt() hands over the layout item, and deleting an item does not delete its widget, so
    // both are deleted. The loop ends when takeAt(0) returns null on the empty layout.
    while (auto* item = results_->tabs()->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    QPointer<MongoShellTabView> self(this);
    for (std::size_t i = 0; i < state.results.size(); ++i) {
      auto* button = new QToolButton(results_);
      button->setObjectName("resultTab");
      // Labels count from 1: index 0 becomes "Result 1", index 2 "Result 3".
      button->setText(L("Result %lld", static_cast<long long>(i + 1)));
      button->setToolTip(QString::fromStdString(state.results[i].script));
      button->setCheckable(true);
      button->setAutoRaise(true);
      auto id = state.results[i].id;
      // A click only records the choice and emits changed; refresh() then marks the buttons and
      // shows the result. The result count is the same on that path, so the button is not deleted
      // inside its own click handler.
      connect(button, &QToolButton::clicked, this, [self, id] {
        if (!self) return;
        self->inputs_.state->selectedResultID = id;
        self->inputs_.state->changed.emit();
      });
      results_->tabs()->addWidget(button);
    }
    buttonCount_ = state.results.size();
  }
  // Read again because the buttons may just have been rebuilt. Marking on every refresh also
  // undoes Qt's own toggle: clicking the selected button unchecks it, and this checks it again.
  auto buttons = resultButtons();
  for (std::size_t i = 0; i < buttons.size(); ++i)
    buttons[i]->setChecked(state.selectedResultID && state.results[i].id == *state.selectedResultID);
  showSelected();
}

void MongoShellTabView::showSelected() {
  // With no selected result the pane is given a null buffer.
  const MongoShellResult* selected = inputs_.state->selectedResult();
  pane_->show(selected ? selected->buffer : nullptr, std::nullopt);
}

}  // namespace orvel
