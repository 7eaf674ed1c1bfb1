/*
 * Builds the sidebar column and keeps its widgets in step with the window's state and the
 * connection model. A tab click only writes the chosen tab into the shared state; refresh() reads
 * that state back and sets the checked buttons, the visible page and the error text. The
 * constructor builds everything once and ends with the first refresh(), so later changes show when
 * refresh() runs again.
 */
#include "OrvelUI/Views/Sidebar/WorkspaceSidebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"
#include "OrvelUI/Views/Sidebar/ConnectionListView.h"
#include "OrvelUI/Views/Sidebar/ObjectTreeView.h"

namespace orvel {

WorkspaceSidebar::WorkspaceSidebar(WindowContext window, QWidget* parent)
    : QWidget(parent), window_(std::move(window)) {
  setObjectName("sidebar");
  setFont(OrvelTheme::Typeface::sidebarRow());
  setMinimumWidth(200);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(6, 4, 6, 4);
  header->setSpacing(4);
  connectionsTab_ = new QPushButton(title(SidebarTab::connections), this);
  connectionsTab_->setObjectName("tab_connections");
  objectsTab_ = new QPushButton(title(SidebarTab::objects), this);
  objectsTab_->setObjectName("tab_objects");
  for (auto* tab : {connectionsTab_, objectsTab_}) {
    tab->setCheckable(true);
    tab->setFlat(true);
    tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->addWidget(tab, 1);
  }
  // A checkable button flips its own mark on a click, even when its tab was already the current
  // one. The mark is settled by refresh(), which sets both buttons from the state.
  connect(connectionsTab_, &QPushButton::clicked, this,
          [this] { window_.state.setSidebarTab(SidebarTab::connections); });
  connect(objectsTab_, &QPushButton::clicked, this, [this] { window_.state.setSidebarTab(SidebarTab::objects); });
  refresh_ = new QToolButton(this);
  refresh_->setObjectName("refreshSchema");
  setSymbol(refresh_, QStringLiteral("arrow.clockwise"));
  refresh_->setToolTip(L("Refresh schema"));
  refresh_->setAccessibleName(L("Refresh schema"));
  refresh_->setAutoRaise(true);
  // The connection is looked up at the click, not captured here, so the button acts on whatever
  // connection the model holds by then.
  connect(refresh_, &QToolButton::clicked, this, [this] { window_.model->connection().refreshSchema(); });
  header->addWidget(refresh_);
  newConnection_ =
      new SharedIconButton("plus", L("New Connection\xE2\x80\xA6"), IconButtonStyle{13, false, false}, this);
  newConnection_->setObjectName("newConnectionButton");
  newConnection_->setLabelStyle({false});
  connect(newConnection_, &QAbstractButton::clicked, this,
          [this] { window_.state.setConnectionSheetTarget(ConnectionSheetTarget::makeNew()); });
  header->addWidget(newConnection_);
  layout->addLayout(header);
  layout->addWidget(new SharedHoverDivider(Qt::Horizontal, this));

  pages_ = new QStackedWidget(this);
  connections_ = new ConnectionListView(window_, pages_);
  objects_ = new ObjectTreeView(window_, pages_);
  pages_->addWidget(connections_);
  pages_->addWidget(objects_);
  layout->addWidget(pages_, 1);

  storeError_ = new QLabel(this);
  storeError_->setObjectName("storeError");
  storeError_->setWordWrap(true);
  storeError_->setContentsMargins(6, 6, 6, 6);
  storeError_->setFont(OrvelTheme::Typeface::ui(10, QFont::Normal));
  storeError_->setStyleSheet(QStringLiteral("color: red;"));
  layout->addWidget(storeError_);

  // A connection to a profile that opens shows its objects.
  modelWatch_ = window_.model->changed.connect([this](WorkspaceProperty property) {
    // Connecting sets the id and moves to the objects; when the id is cleared the second test
    // fails and the tab stays as it is.
    if (property == WorkspaceProperty::activeProfileID && window_.model->connection().activeProfileID())
      window_.state.setSidebarTab(SidebarTab::objects);
  });
  refresh();
}

// The pages share one stack, so the wider of the two counts, not their sum. With zero margins, a
// header of 260 and pages of 240 and 300 give 300.
int WorkspaceSidebar::contentWidth() const {
  int width = layout()->contentsMargins().left() + layout()->contentsMargins().right();
  int header = 0;
  // Item 0 is the header row because the constructor adds it to the layout first; anything
  // inserted above it would be measured instead.
  if (auto* row = layout()->itemAt(0)) header = row->sizeHint().width();
  int pages = std::max(objects_->contentWidth(), connections_->contentWidth());
  return width + std::max(header, pages);
}

void WorkspaceSidebar::refresh() {
  const auto& model = *window_.model;
  bool objectsShown = window_.state.sidebarTab() == SidebarTab::objects;
  connectionsTab_->setChecked(!objectsShown);
  objectsTab_->setChecked(objectsShown);
  refresh_->setVisible(model.connection().session() || model.connection().dataSourceSession());
  // The two views are unrelated pointer types, so one is cast to the common base for the
  // conditional to compile.
  pages_->setCurrentWidget(objectsShown ? static_cast<QWidget*>(objects_) : connections_);
  // Both pages are refreshed, the hidden one too, so switching tabs finds neither out of date.
  connections_->refresh();
  objects_->refresh();
  storeError_->setVisible(model.connection().storeError().has_value());
  storeError_->setText(QString::fromStdString(model.connection().storeError().value_or("")));
}

}  // namespace orvel
