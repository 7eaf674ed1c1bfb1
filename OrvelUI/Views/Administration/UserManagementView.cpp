/*
 * Shows the database users held in a shared result buffer and starts the dropping and creating of
 * accounts through callbacks. The buffer's row, column and state signals all lead to refresh(),
 * which rebuilds the table from the buffer, so the view keeps no list of its own. Showing the view
 * asks for a reload, and so does a successful drop or create. A drop in progress is held in
 * `droppingUser_` until its callback reports back.
 */
#include "OrvelUI/Views/Administration/UserManagementView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include "OrvelUI/Models/Administration/UserManagement.h"
#include "OrvelUI/Views/Administration/UserListLayout.h"
#include "OrvelUI/Views/Common/SharedLabels.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {

UserManagementView::UserManagementView(std::shared_ptr<ResultBuffer> buffer, DriverID driver, Operations operations,
                                       QWidget* parent)
    : QWidget(parent), buffer_(std::move(buffer)), driver_(driver), ops_(std::move(operations)) {
  setObjectName("userManagement");
  // Made first because the shared layout places it under the table; the first refresh() sets its
  // text again.
  empty_ = noticeLabel(L("No users"), L("Database users appear here"), this, "usersEmpty");
  auto parts = layOutUserList(this, {L("User"), L("Host"), L("Superuser"), L("Can Login"), QString()}, empty_,
                              {[this] { openDesigner(); },
                               [this] {
                                 // `dropError_` is assigned only after the layout call returns;
                                 // that is early enough, as this runs on a click.
                                 dropError_->hide();
                                 if (ops_.reload) ops_.reload();
                               },
                               [this] {
                                 if (ops_.close) ops_.close();
                               }});
  table_ = parts.table;
  dropError_ = parts.dropError;
  count_ = parts.count;
  rowsWatch_ = buffer_->rowsChanged.connect([this] { refresh(); });
  columnsWatch_ = buffer_->columnsChanged.connect([this] { refresh(); });
  stateWatch_ = buffer_->stateChanged.connect([this] { refresh(); });
  refresh();
}

void UserManagementView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (ops_.reload) ops_.reload();
}

// Replaces the cells and the Drop button of each row, so a button's text and enabled state follow
// `droppingUser_` at the time of the call.
void UserManagementView::refresh() {
  auto rows = userManagement::rows(*buffer_);
  table_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const auto& row = rows[static_cast<std::size_t>(r)];
    auto cell = [&](int column, const std::string& text) {
      table_->setItem(r, column, new QTableWidgetItem(QString::fromStdString(text)));
    };
    cell(0, row.user);
    cell(1, row.host.empty() ? std::string("\u2014") : row.host);
    cell(2, row.superuser);
    cell(3, row.canLogin);
    // Engine accounts stay listed, but their button is disabled with a tooltip; drop() checks
    // again.
    bool system = userManagement::isSystemAccount(driver_, row.user);
    auto* drop = new QPushButton(droppingUser_ == row.user ? L("Dropping\xE2\x80\xA6") : L("Drop"));
    drop->setObjectName("usersDrop");
    drop->setFlat(true);
    drop->setStyleSheet("color: #d70015;");
    drop->setEnabled(!droppingUser_ && !system);
    if (system) drop->setToolTip(L("The engine's own account cannot be dropped"));
    // Name and host are copied, since `rows` is gone by the time of a click.
    connect(drop, &QPushButton::clicked, this, [this, user = row.user, host = row.host] { this->drop(user, host); });
    table_->setCellWidget(r, 4, drop);
  }
  table_->setVisible(!rows.empty());
  empty_->setVisible(rows.empty());
  // An account that may not read the user list gets the server's refusal, not an empty list.
  const auto& state = buffer_->state();
  // Nor a count under it: the refusal says that nothing could be counted.
  const bool refused = state.kind == ResultBuffer::State::Kind::failed;
  if (refused)
    empty_->setText(L("Cannot list users") + QStringLiteral("\n") + QString::fromStdString(state.message));
  else
    empty_->setText(L("No users") + QStringLiteral("\n") + L("Database users appear here"));
  count_->setText(L("1 user", "%lld users", static_cast<long long>(rows.size())));
  count_->setVisible(!refused);
}

void UserManagementView::drop(const std::string& user, const std::string& host) {
  if (droppingUser_ || userManagement::isSystemAccount(driver_, user)) return;
  // Set before refresh() so that the buttons are disabled until the answer arrives.
  droppingUser_ = user;
  refresh();
  // The answer may come after the view is gone. The reload callback is copied for that case: a
  // successful drop still reloads, and only the view's own state is skipped.
  QPointer<UserManagementView> self(this);
  // An empty host is passed on as no host at all.
  std::optional<std::string> hostArgument = host.empty() ? std::nullopt : std::optional(host);
  auto reload = ops_.reload;
  ops_.drop(user, hostArgument, [self, reload](std::optional<std::string> failure) {
    if (!failure && reload) reload();
    if (!self) return;
    self->droppingUser_.reset();
    self->dropError_->setVisible(failure.has_value());
    self->dropError_->setText(failure ? QString::fromStdString(*failure) : QString());
    self->refresh();
  });
}

UserDesignerSheet* UserManagementView::designer() const { return designer_.data(); }

void UserManagementView::openDesigner() {
  auto reload = ops_.reload;
  auto create = ops_.create;
  designer_ = new UserDesignerSheet(
      driver_, ops_.preview,
      [create, reload](const UserDesign& design, std::function<void(std::optional<std::string>)> done) {
        // Reload is asked for before the sheet gets its answer; a failure goes only to the sheet,
        // through `done`.
        create(design, [reload, done](std::optional<std::string> failure) {
          if (!failure && reload) reload();
          done(failure);
        });
      },
      this);
  designer_->setAttribute(Qt::WA_DeleteOnClose);
  designer_->setWindowModality(Qt::WindowModal);
  designer_->open();
}

}  // namespace orvel
