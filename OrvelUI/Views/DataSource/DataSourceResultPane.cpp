/*
 * Places a result page and an error panel in one stack and decides which of them is on show. Both
 * show() and the changed signal of the followed buffer lead to refresh, which updates the mirror
 * behind the grid first and then picks the page. The status bar follows the same buffer by its own
 * subscription.
 */
#include "OrvelUI/Views/DataSource/DataSourceResultPane.h"

#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "OrvelUI/Views/DataSource/DataSourceStatusBar.h"
#include "OrvelUI/Views/Editor/QueryResultErrorView.h"
#include "OrvelUI/Views/Grids/DocumentGridView.h"

namespace orvel {

DataSourceResultPane::DataSourceResultPane(bool isProduction, QWidget* parent) : QWidget(parent) {
  setObjectName("dataSourceResultPane");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);
  results_ = new QWidget(stack_);
  auto* column = new QVBoxLayout(results_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  grid_ = new DocumentGridView(mirror_, results_);
  grid_->setObjectName("scriptResultGrid");
  column->addWidget(grid_, 1);
  statusBar_ = new DataSourceStatusBar(nullptr, isProduction, results_);
  column->addWidget(statusBar_);
  stack_->addWidget(results_);
}

void DataSourceResultPane::show(std::shared_ptr<DataSourceResultBuffer> buffer, std::optional<std::string> scriptError) {
  scriptError_ = std::move(scriptError);
  // The same buffer given again keeps its subscription, and only the error and the page are
  // updated. For a different one, assigning watch_ replaces the connection to the previous buffer.
  if (buffer != buffer_) {
    buffer_ = std::move(buffer);
    statusBar_->setBuffer(buffer_);
    QPointer<DataSourceResultPane> self(this);
    watch_ = buffer_ ? ScopedConnection(buffer_->changed.connect([self] {
      if (self) self->refresh();
    }))
                     : ScopedConnection();
  }
  refresh();
}

QueryErrorView* DataSourceResultPane::errorView() const {
  // error_ is kept after the results come back into view, so the pointer alone does not tell
  // whether the panel is on show.
  return stack_->currentWidget() == error_ ? error_ : nullptr;
}

void DataSourceResultPane::refresh() {
  // The grid is brought up to date even when an error will cover it. Without a buffer it is
  // emptied, so rows of an earlier run do not linger.
  if (buffer_)
    mirror_->mirror(*buffer_);
  else
    mirror_->clear();
  std::optional<std::string> message = scriptError_;
  if (!message && buffer_ && buffer_->state().kind == DataSourceResultBuffer::State::Kind::failed)
    message = buffer_->state().message;
  if (!message) return stack_->setCurrentWidget(results_);
  if (!error_ || error_->message() != *message) {
    if (error_) error_->deleteLater();
    error_ = new QueryErrorView(*message, nullptr, stack_);
    error_->setObjectName("scriptResultError");
    stack_->addWidget(error_);
  }
  stack_->setCurrentWidget(error_);
}

}  // namespace orvel
