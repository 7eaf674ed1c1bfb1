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

#include "OrvelCore/GeneratedStatements.h"
#include "OrvelUI/Views/Shell/Localized.h"
#include "OrvelUI/Views/Shell/ThemeSymbols.h"

namespace orvel {

DataSourceUserManagementView::DataSourceUserManagementView(Operations operations, QWidget* parent)
    : QWidget(parent), ops_(std::move(operations)) {
  setObjectName("dataSourceUserManagement");
  confirm = [this](const QString& question) {
    return QMessageBox::warning(this, QStringLiteral("DizuvAD"), question, QMessageBox::Yes | QMessageBox::Cancel,
                                QMessageBox::Cancel) == QMessageBox::Yes;
  };
  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  auto* title = new QLabel(L("Users"), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  header->addWidget(title);
  header->addStretch();
  auto* newUser = new QPushButton(themeSymbol("plus"), L("New User\xE2\x80\xA6"), this);
  newUser->setObjectName("usersNew");
  connect(newUser, &QPushButton::clicked, this, [this] { openDesigner(); });
  auto* reloadButton = new QPushButton(themeSymbol("arrow.clockwise"), L("Reload"), this);
  reloadButton->setObjectName("usersReload");
  connect(reloadButton, &QPushButton::clicked, this, [this] { reload(); });
  new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this, [this] { reload(); }, Qt::WidgetWithChildrenShortcut);
  header->addWidget(newUser);
  header->addWidget(reloadButton);
  layout->addLayout(header);
  table_ = new QTableWidget(0, 3, this);
  table_->setObjectName("usersTable");
  table_->setHorizontalHeaderLabels({L("User"), L("Roles"), QString()});
  table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(table_, 1);
  message_ = new QLabel(this);
  message_->setObjectName("usersMessage");
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  layout->addWidget(message_, 1);
  dropError_ = new QLabel(this);
  dropError_->setObjectName("usersDropError");
  dropError_->setWordWrap(true);
  dropError_->setStyleSheet("color: #d70015;");
  dropError_->hide();
  layout->addWidget(dropError_);
  auto* footer = new QHBoxLayout;
  count_ = new QLabel(this);
  count_->setObjectName("usersCount");
  footer->addWidget(count_);
  footer->addStretch();
  auto* close = new QPushButton(L("Close"), this);
  close->setObjectName("usersClose");
  connect(close, &QPushButton::clicked, this, [this] {
    if (ops_.close) ops_.close();
  });
  footer->addWidget(close);
  layout->addLayout(footer);
  refresh();
}

void DataSourceUserManagementView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reload();
}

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
          self->loadError_ = GeneratedStatements::describe(error);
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
    for (const auto& role : user.roles) roles += (roles.empty() ? "" : ", ") + role;
    table_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(user.username)));
    table_->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(roles.empty() ? "\u2014" : roles)));
    auto* drop = new QPushButton(droppingUser_ == user.username ? L("Dropping\xE2\x80\xA6") : L("Drop"));
    drop->setObjectName("usersDrop");
    drop->setFlat(true);
    drop->setStyleSheet("color: #d70015;");
    drop->setEnabled(!droppingUser_);
    connect(drop, &QPushButton::clicked, this, [this, name = user.username] { this->drop(name); });
    table_->setCellWidget(r, 2, drop);
  }
  table_->setVisible(!users_.empty());
  message_->setVisible(users_.empty());
  if (loading_) message_->setText(L("Loading\xE2\x80\xA6"));
  else if (loadError_) message_->setText(L("Couldn't load users") + QStringLiteral("\n") + QString::fromStdString(*loadError_));
  else message_->setText(L("No users") + QStringLiteral("\n") + L("Database users appear here"));
  count_->setText(L("%lld users", static_cast<long long>(users_.size())));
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
    self->droppingUser_.reset();
    self->dropError_->setVisible(failure.has_value());
    self->dropError_->setText(failure ? QString::fromStdString(*failure) : QString());
    self->refresh();
    if (!failure) self->reload();
  });
}

void DataSourceUserManagementView::openDesigner() {
  auto create = ops_.create;
  QPointer<DataSourceUserManagementView> self(this);
  designer_ = new DataSourceUserDesignerSheet(
      [create, self](const std::string& u, const std::string& p, const std::vector<std::string>& roles,
                     std::function<void(std::optional<std::string>)> done) {
        create(u, p, roles, [self, done](std::optional<std::string> failure) {
          if (failure || !self) return done(failure);
          self->reload([done] { done(std::nullopt); });
        });
      },
      this);
  designer_->setAttribute(Qt::WA_DeleteOnClose);
  designer_->setWindowModality(Qt::WindowModal);
  connect(designer_, &QObject::destroyed, this, [this] { designer_ = nullptr; });
  designer_->open();
}

}  // namespace orvel
