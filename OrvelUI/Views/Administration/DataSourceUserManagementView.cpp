/*
 * Lists users in a table and lets them be dropped or added, reaching the store through the
 * callbacks in ops_. reload() fetches the users and refresh() redraws the whole table from users_,
 * loading_, loadError_ and droppingUser_, so a change to one of these must be followed by
 * refresh(). A successful drop or creation leads back to reload() instead of editing the rows
 * locally.
 */
#include "OrvelUI/Views/Administration/DataSourceUserManagementView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include "OrvelPlatform/Error.h"
#include "OrvelUI/Views/Administration/UserListLayout.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {

DataSourceUserManagementView::DataSourceUserManagementView(Operations operations, QWidget* parent)
    : QWidget(parent), ops_(std::move(operations)) {
  setObjectName("dataSourceUserManagement");
  // Cancel is the default button, so pressing Return at once does not drop the user. The member is
  // public and can be replaced after construction.
  confirm = [this](const QString& question) {
    return QMessageBox::warning(this, QStringLiteral("DizuvAD"), question, QMessageBox::Yes | QMessageBox::Cancel,
                                QMessageBox::Cancel) == QMessageBox::Yes;
  };
  message_ = new QLabel(this);
  message_->setObjectName("usersMessage");
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setTextFormat(Qt::PlainText);  // a load error is the server's text
  // The third heading is empty because that column holds the Drop buttons.
  auto parts = layOutUserList(this, {L("User"), L("Roles"), QString()}, message_,
                              {[this] { openDesigner(); }, [this] { reload(); },
                               [this] {
                                 if (ops_.close) ops_.close();
                               }});
  table_ = parts.table;
  dropError_ = parts.dropError;
  count_ = parts.count;
  refresh();
}

void DataSourceUserManagementView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each show event loads again, so users changed elsewhere appear when the view comes back.
  reload();
}

// The continuation runs after success and after failure alike, even when this view has gone in the
// meantime, because a waiting caller such as the designer sheet must get its answer.
void DataSourceUserManagementView::reload(std::function<void()> then) {
  loading_ = true;
  refresh();
  QPointer<DataSourceUserManagementView> self(this);
  ops_.load(
      [self, then](std::vector<DataSourceUserInfo> users) {
        if (self) {
          self->users_ = std::move(users);
          self->loadError_.reset();
          self->loading_ = false;
          self->refresh();
        }
        if (then) then();
      },
      [self, then](std::exception_ptr error) {
        if (self) {
          // users_ is left alone, so rows from an earlier load stay visible; the error text
          // appears when there are none.
          self->loadError_ = errorDescription(error);
          self->loading_ = false;
          self->refresh();
        }
        if (then) then();
      });
}

void DataSourceUserManagementView::refresh() {
  table_->setRowCount(static_cast<int>(users_.size()));
  for (int r = 0; r < static_cast<int>(users_.size()); ++r) {
    const auto& user = users_[static_cast<std::size_t>(r)];
    std::string roles;
    // Roles are joined with commas: "read" and "backup" become "read, backup". A user without
    // roles gets a dash below.
    for (const auto& role : user.roles) roles += (roles.empty() ? "" : ", ") + role;
    table_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(user.username)));
    table_->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(roles.empty() ? "\u2014" : roles)));
    auto* drop = new QPushButton(droppingUser_ == user.username ? L("Dropping\xE2\x80\xA6") : L("Drop"));
    drop->setObjectName("usersDrop");
    drop->setFlat(true);
    drop->setStyleSheet("color: #d70015;");
    // While one drop is running the buttons of all rows are disabled, and the row concerned reads
    // "Dropping…".
    drop->setEnabled(!droppingUser_);
    // The name is copied into the handler because users_ is replaced by each successful load.
    connect(drop, &QPushButton::clicked, this, [this, name = user.username] { this->drop(name); });
    table_->setCellWidget(r, 2, drop);
  }
  table_->setVisible(!users_.empty());
  message_->setVisible(users_.empty());
  // The message is visible when there are no rows, and loading comes first: a reload after a
  // failed first load shows "Loading…" although loadError_ is still set.
  if (loading_) message_->setText(L("Loading\xE2\x80\xA6"));
  else if (loadError_) message_->setText(L("Couldn't load users") + QStringLiteral("\n") + QString::fromStdString(*loadError_));
  else message_->setText(L("No users") + QStringLiteral("\n") + L("Database users appear here"));
  count_->setText(L("1 user", "%lld users", static_cast<long long>(users_.size())));
  count_->setVisible(!loadError_);  // a list that could not be read has no count
}

void DataSourceUserManagementView::drop(const std::string& user) {
  if (droppingUser_) return;
  if (!confirm(L("Drop the user \xE2\x80\x9C%@\xE2\x80\x9D? This cannot be undone.", QString::fromStdString(user))))
    return;
  droppingUser_ = user;
  refresh();
  QPointer<DataSourceUserManagementView> self(this);
  ops_.drop(user, [self](std::optional<std::string> failure) {
    if (!self) return;
    // Cleared before refresh(), which would otherwise build the buttons disabled again.
    self->droppingUser_.reset();
    self->dropError_->setVisible(failure.has_value());
    self->dropError_->setText(failure ? QString::fromStdString(*failure) : QString());
    self->refresh();
    // After a failure there is no reload, since the list is taken to be unchanged and the error is
    // already shown.
    if (!failure) self->reload();
  });
}

DataSourceUserDesignerSheet* DataSourceUserManagementView::designer() const { return designer_.data(); }

void DataSourceUserManagementView::openDesigner() {
  // Copied so that the sheet's callback can call it without going through the view.
  auto create = ops_.create;
  QPointer<DataSourceUserManagementView> self(this);
  designer_ = new DataSourceUserDesignerSheet(
      [create, self](const std::string& u, const std::string& p, const std::vector<std::string>& roles,
                     std::function<void(std::optional<std::string>)> done) {
        create(u, p, roles, [self, done](std::optional<std::string> failure) {
          // After a creation the list is reloaded before the sheet hears of it, so the sheet
          // closes over a list that has been read again. A failed reload still reports success,
          // because the user does exist by then.
          if (failure || !self) return done(failure);
          self->reload([done] { done(std::nullopt); });
        });
      },
      this);
  // The sheet deletes itself on closing, which sets designer_ back to null.
  designer_->setAttribute(Qt::WA_DeleteOnClose);
  designer_->setWindowModality(Qt::WindowModal);
  designer_->open();
}

}  // namespace orvel
