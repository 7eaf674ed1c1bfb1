#include "OrvelUI/Views/Common/WorkspaceViewState.h"

#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

QString title(SidebarTab tab) {
  switch (tab) {
    case SidebarTab::connections: return L("Connections");
    case SidebarTab::objects: return L("Objects");
  }
  return {};
}

QString title(ObjectTypeFilter filter) {
  switch (filter) {
    case ObjectTypeFilter::all: return L("All");
    case ObjectTypeFilter::table: return L("Tables");
    case ObjectTypeFilter::view: return L("Views");
    case ObjectTypeFilter::function: return L("Funcs");
    case ObjectTypeFilter::trigger: return L("Triggers");
  }
  return {};
}

}  // namespace orvel
