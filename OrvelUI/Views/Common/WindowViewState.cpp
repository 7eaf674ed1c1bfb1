#include "OrvelUI/Views/Common/WindowViewState.h"

namespace orvel {

void WindowViewState::setFlag(bool& field, bool value, WindowStateField which) {
  if (field == value) return;
  field = value;
  changed(which);
}

void WindowViewState::setConnectionSheetTarget(std::optional<ConnectionSheetTarget> target) {
  auto id = [](const std::optional<ConnectionSheetTarget>& t) { return t ? std::optional(t->id()) : std::nullopt; };
  if (id(connectionSheetTarget_) == id(target)) return;
  connectionSheetTarget_ = std::move(target);
  changed(WindowStateField::connectionSheetTarget);
}

void WindowViewState::setDDLObject(std::optional<SchemaObject> object) {
  if (ddlObject_ == object) return;
  ddlObject_ = std::move(object);
  changed(WindowStateField::ddlObject);
}

void WindowViewState::setStatsObject(std::optional<SchemaObject> object) {
  if (statsObject_ == object) return;
  statsObject_ = std::move(object);
  changed(WindowStateField::statsObject);
}

void WindowViewState::setColumnVisibility(ColumnVisibility visibility) {
  if (visibility == columnVisibility_) return;
  columnVisibility_ = visibility;
  changed(WindowStateField::columnVisibility);
}

void WindowViewState::setSidebarTab(SidebarTab tab) {
  if (tab == sidebarTab_) return;
  sidebarTab_ = tab;
  changed(WindowStateField::sidebarTab);
}

void WindowViewState::setObjectTypeFilter(ObjectTypeFilter filter) {
  if (filter == objectTypeFilter_) return;
  objectTypeFilter_ = filter;
  changed(WindowStateField::objectTree);
}

void WindowViewState::setObjectSearch(const QString& text) {
  if (text == objectSearch_) return;
  objectSearch_ = text;
  changed(WindowStateField::objectTree);
}

void WindowViewState::setKindCollapsed(SchemaObjectKind kind, bool collapsed) {
  if (collapsed == (collapsedKinds_.count(kind) > 0)) return;
  if (collapsed) collapsedKinds_.insert(kind);
  else collapsedKinds_.erase(kind);
  changed(WindowStateField::objectTree);
}

void WindowViewState::setGroupCollapsed(const std::string& key, bool collapsed) {
  if (collapsed == (collapsedGroupKeys_.count(key) > 0)) return;
  if (collapsed) collapsedGroupKeys_.insert(key);
  else collapsedGroupKeys_.erase(key);
  changed(WindowStateField::objectTree);
}

void WindowViewState::setDropTargetGroup(std::optional<std::string> groupID) {
  if (groupID == dropTargetGroup_) return;
  dropTargetGroup_ = std::move(groupID);
  changed(WindowStateField::dropTargetGroup);
}

}  // namespace orvel
