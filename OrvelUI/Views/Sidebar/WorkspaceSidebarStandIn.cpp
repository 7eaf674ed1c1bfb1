/*
 * Shows profiles, objects and collections as two plain lists and turns an activated row back into
 * a model entry. refresh() empties and refills both lists from the model and stores in each item
 * its index in the source vector; the activation handlers read that index and check it before use.
 * The two lists sit in the same column and the tab in the window's state decides which one is
 * visible.
 */
#include "OrvelUI/Views/Sidebar/WorkspaceSidebarStandIn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Shell/Localized.h"
#include "OrvelUI/Views/Shell/SharedControls.h"
#include "OrvelUI/Views/Shell/ThemeTokens.h"

namespace orvel {

namespace {
// The model keeps its text as UTF-8 std::string; widgets need QString.
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

WorkspaceSidebarStandIn::WorkspaceSidebarStandIn(WindowContext window, QWidget* parent) : QWidget(parent), window_(std::move(window)) {
  setObjectName("sidebar");
  setFont(OrvelTheme::Typeface::sidebarRow());
  setMinimumWidth(200);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(8, 6, 8, 6);
  connectionsTab_ = new QPushButton(title(SidebarTab::connections), this);
  objectsTab_ = new QPushButton(title(SidebarTab::objects), this);
  for (auto* tab : {connectionsTab_, objectsTab_}) {
    tab->setCheckable(true);
    tab->setFlat(true);
    header->addWidget(tab);
  }
  connect(connectionsTab_, &QPushButton::clicked, this, [this] { window_.state.setSidebarTab(SidebarTab::connections); });
  connect(objectsTab_, &QPushButton::clicked, this, [this] { window_.state.setSidebarTab(SidebarTab::objects); });
  header->addStretch();
  newConnection_ =
      new SharedIconButton("plus", L("New Connection\xE2\x80\xA6"), IconButtonStyle{13, false, false}, this);
  newConnection_->setObjectName("newConnectionButton");
  newConnection_->setLabelStyle({false});
  connect(newConnection_, &QAbstractButton::clicked, this,
          [this] { window_.state.setConnectionSheetTarget(ConnectionSheetTarget::makeNew()); });
  header->addWidget(newConnection_);
  layout->addLayout(header);
  layout->addWidget(new SharedHoverDivider(Qt::Horizontal, this));

  auto* note = new QLabel(L("Sidebar stand-in: double-click to connect or open."), this);
  note->setWordWrap(true);
  note->setContentsMargins(8, 4, 8, 4);
  note->setFont(OrvelTheme::Typeface::ui(10, QFont::Normal));
  layout->addWidget(note);

  connections_ = new QListWidget(this);
  connections_->setObjectName("connectionList");
  // itemActivated follows the platform's activation rule, so Enter can trigger it as well as a
  // double click.
  connect(connections_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    auto index = static_cast<std::size_t>(item->data(Qt::UserRole).toInt());
    const auto& profiles = window_.model->profiles();
    // The index dates from the last refresh() and the profile list may have shrunk since; a row
    // that points past the end does nothing.
    if (index < profiles.size()) window_.commands.connectProfile(profiles[index]);
  });
  layout->addWidget(connections_, 1);
  objects_ = new QListWidget(this);
  objects_->setObjectName("objectList");
  connect(objects_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    auto model = window_.model;
    auto index = static_cast<std::size_t>(item->data(Qt::UserRole).toInt());
    // The second role says which vector the index belongs to, since objects and collections share
    // this list. With 3 objects and 2 collections, the row at position 4 carries index 1 and true,
    // so it opens collections()[1].
    if (item->data(Qt::UserRole + 1).toBool()) {
      if (index < model->collections().size()) model->openCollection(model->collections()[index]);
    } else if (index < model->objects().size()) {
      // An object goes through the window's commands, whereas a collection is opened on the model
      // directly.
      window_.commands.open(model->objects()[index]);
    }
  });
  layout->addWidget(objects_, 1);

  storeError_ = new QLabel(this);
  storeError_->setObjectName("storeError");
  storeError_->setWordWrap(true);
  storeError_->setContentsMargins(6, 6, 6, 6);
  storeError_->setFont(OrvelTheme::Typeface::ui(10, QFont::Normal));
  storeError_->setStyleSheet(QStringLiteral("color: red;"));
  layout->addWidget(storeError_);
  refresh();
}

// Can be called at any time after construction. Clearing deletes the items, so selection and
// current row are lost and no item pointer may be kept across a call.
void WorkspaceSidebarStandIn::refresh() {
  const auto& model = *window_.model;
  bool objectsShown = window_.state.sidebarTab() == SidebarTab::objects;
  connectionsTab_->setChecked(!objectsShown);
  objectsTab_->setChecked(objectsShown);
  // There is no stacked widget here: one list is hidden and the other shown, and both have stretch
  // 1, so the visible one takes the free height.
  connections_->setVisible(!objectsShown);
  objects_->setVisible(objectsShown);

  connections_->clear();
  for (std::size_t i = 0; i < model.profiles().size(); ++i) {
    const auto& profile = model.profiles()[i];
    // Passing the list as parent appends the item and hands it ownership, so no addItem call
    // follows.
    auto* item = new QListWidgetItem(q(profile.name) + QStringLiteral("  (") + q(profile.driverID) +
                                         QStringLiteral(")"),
                                     connections_);
    item->setData(Qt::UserRole, static_cast<int>(i));
  }
  objects_->clear();
  for (std::size_t i = 0; i < model.objects().size(); ++i) {
    auto* item = new QListWidgetItem(q(model.objects()[i].qualifiedName()), objects_);
    item->setData(Qt::UserRole, static_cast<int>(i));
    item->setData(Qt::UserRole + 1, false);
  }
  // Numbering starts again at 0 for the collections; the true flag below keeps them apart from
  // objects with the same index.
  for (std::size_t i = 0; i < model.collections().size(); ++i) {
    auto* item = new QListWidgetItem(q(model.collections()[i].name), objects_);
    item->setData(Qt::UserRole, static_cast<int>(i));
    item->setData(Qt::UserRole + 1, true);
  }
  // Without an error the label is hidden and emptied, so an old message can't linger.
  storeError_->setVisible(model.storeError().has_value());
  storeError_->setText(q(model.storeError().value_or("")));
}

}  // namespace orvel
