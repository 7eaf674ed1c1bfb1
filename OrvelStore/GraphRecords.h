#pragma once
// The schema graph's history: one row per node and per edge ever seen, each with its first
// and last sighting, and one snapshot row per harvest whose graph changed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/RecordMapping.h"
#include "OrvelStore/StoredValue.h"

namespace orvel {

struct GraphNodeRecord {
  static constexpr std::string_view tableName = "graph_node";

  Uuid profileID;  // key with nodeID
  std::string nodeID;
  std::string kind;
  std::string name;
  std::optional<std::string> database;
  std::string attrs = "{}";  // JSON object text
  StoreDate firstSeen{};     // kept from the first insert
  StoreDate lastSeen{};

  StoreColumns columns() const;
  static GraphNodeRecord fromRow(const StoreRow& row);
  bool operator==(const GraphNodeRecord&) const = default;
};

struct GraphEdgeRecord {
  static constexpr std::string_view tableName = "graph_edge";

  Uuid profileID;  // key with src, dst and kind
  std::string src;
  std::string dst;
  std::string kind;
  double weight = 1;
  std::string attrs = "{}";
  StoreDate firstSeen{};
  StoreDate lastSeen{};

  StoreColumns columns() const;
  static GraphEdgeRecord fromRow(const StoreRow& row);
  bool operator==(const GraphEdgeRecord&) const = default;
};

struct GraphSnapshotRecord {
  static constexpr std::string_view tableName = "graph_snapshot";

  Uuid id;
  Uuid profileID;
  StoreDate takenAt{};
  std::int64_t nodeCount = 0;
  std::int64_t edgeCount = 0;
  std::string digest;

  StoreColumns columns() const;
  static GraphSnapshotRecord fromRow(const StoreRow& row);
  bool operator==(const GraphSnapshotRecord&) const = default;
};

}  // namespace orvel
