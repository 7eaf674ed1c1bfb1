/*
 * Builds the widget for a backup or users tab and gives it callbacks into the window's model. For
 * users, the SQL session is tried first, then the data source session, then a message to show
 * instead; with none of them the result is null. The callbacks hold the model by shared pointer,
 * so it lives as long as the widget that keeps them.
 */
#include "OrvelUI/Views/Administration/AdministrationTools.h"

#include "OrvelUI/Views/Administration/BackupManagerView.h"
#include "OrvelUI/Views/Administration/DataSourceUserManagementView.h"
#include "OrvelUI/Views/Administration/UserManagementInfoView.h"
#include "OrvelUI/Views/Administration/UserManagementView.h"

namespace orvel {

QWidget* administrationTool(const WindowContext& window, WorkspaceToolKind kind, const std::string& groupID,
                            QWidget* parent) {
  auto model = window.model;
  std::string tabID = "tool:" + std::string(rawValue(kind));
  // Captures copies, since the widget calls it long after this function has returned.
  auto onClose = [model, tabID, groupID] { model->tabs().closeTab(tabID, groupID); };
  if (kind == WorkspaceToolKind::backup) return new BackupManagerView(model, onClose, parent);
  if (kind != WorkspaceToolKind::users) return nullptr;

  if (model->connection().session() && model->schema().userManagementSupported()) {
    // The same buffer goes to the view and to loadUsers, so a reload fills what the view shows. It
    // comes from the window's state, not from the widget.
    auto buffer = window.state.usersBuffer();
    UserManagementView::Operations ops;
    ops.reload = [model, buffer] { model->administration().loadUsers(buffer); };
    ops.drop = [model](const std::string& user, const std::optional<std::string>& host, auto done) {
      model->administration().dropUser(user, host, done);
    };
    ops.preview = [model](const UserDesign& design) { return model->administration().userDesignPreview(design); };
    ops.create = [model](const UserDesign& design, auto done) {
      model->administration().applyUserDesign(design, done);
    };
    ops.close = onClose;
    return new UserManagementView(buffer, model->connection().session()->config.driver, std::move(ops), parent);
  }
  if (model->connection().dataSourceSession() && model->schema().userManagementSupported()) {
    DataSourceUserManagementView::Operations ops;
    // No shared buffer here: the users or the failure come back through the two callbacks.
    ops.load = [model](auto loaded, auto failed) { model->dataSources().loadDataSourceUsers(loaded, failed); };
    ops.drop = [model](const std::string& user, auto done) { model->dataSources().dropDataSourceUser(user, done); };
    ops.create = [model](const std::string& u, const std::string& p, const std::vector<std::string>& roles,
                         auto done) { model->dataSources().createDataSourceUser(u, p, roles, done); };
    ops.close = onClose;
    return new DataSourceUserManagementView(std::move(ops), parent);
  }
  // Also reached with a live session whose schema does not support user management.
  if (auto message = model->administration().userManagementInfoMessage())
    return new UserManagementInfoView(QString::fromStdString(*message), onClose, parent);
  return nullptr;
}

}  // namespace orvel
