#pragma once
// The small value types of the main window's own state: what the connection sheet
// edits, whether the sidebar column shows, the sidebar's tab and the object tree's filter.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <QString>

#include "OrvelPlatform/RawEnum.h"
#include "OrvelStore/ConnectionProfile.h"

namespace orvel {

// What the connection sheet works on: a stored profile, or a new one.
struct ConnectionSheetTarget {
  std::optional<ConnectionProfile> profile;  // none: a new profile

  static ConnectionSheetTarget makeNew() { return {}; }
  static ConnectionSheetTarget edit(ConnectionProfile profile) { return {std::move(profile)}; }
  bool isNew() const { return !profile.has_value(); }
  // "new", or the edited profile's id as an upper-case UUID.
  std::string id() const { return profile ? profile->id.uppercaseString() : "new"; }
};

enum class ColumnVisibility { all, detailOnly };

enum class SidebarTab { connections, objects };
enum class ObjectTypeFilter { all, table, view, function, trigger };

template <>
struct RawEnumCases<SidebarTab> {
  static constexpr std::array<std::pair<SidebarTab, std::string_view>, 2> table{{
      {SidebarTab::connections, "connections"},
      {SidebarTab::objects, "objects"},
  }};
};

template <>
struct RawEnumCases<ObjectTypeFilter> {
  static constexpr std::array<std::pair<ObjectTypeFilter, std::string_view>, 5> table{{
      {ObjectTypeFilter::all, "all"},
      {ObjectTypeFilter::table, "table"},
      {ObjectTypeFilter::view, "view"},
      {ObjectTypeFilter::function, "function"},
      {ObjectTypeFilter::trigger, "trigger"},
  }};
};

// Localised at every read.
QString title(SidebarTab tab);
QString title(ObjectTypeFilter filter);

}  // namespace orvel
