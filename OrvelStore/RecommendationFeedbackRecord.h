/*
 * Declares a feedback row and the fixed set of reactions it can be built from. The table gives
 * each enumerator its text, the constructor converts through it, and after that the record carries
 * only the string.
 */
#pragma once
// What the user did with a schema insight: one row per reaction.
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "OrvelPlatform/RawEnum.h"
#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/RecordMapping.h"
#include "OrvelStore/StoredValue.h"

namespace orvel {

enum class RecommendationAction { applied, dismissed, ignored };

// These texts end up in stored rows, so changing one leaves older rows with the former text.
template <>
struct RawEnumCases<RecommendationAction> {
  static constexpr std::array<std::pair<RecommendationAction, std::string_view>, 3> table{{
      {RecommendationAction::applied, "applied"},
      {RecommendationAction::dismissed, "dismissed"},
      {RecommendationAction::ignored, "ignored"},
  }};
};

struct RecommendationFeedbackRecord {
  static constexpr std::string_view tableName = "recommendation_feedback";

  // Lets fromRow start from an empty record and fill it field by field.
  RecommendationFeedbackRecord() = default;
  RecommendationFeedbackRecord(Uuid id, Uuid profileID, std::string insightID, RecommendationAction action, StoreDate ts)
      : id(id), profileID(profileID), insightID(std::move(insightID)), action(rawValue(action)), ts(ts) {}

  Uuid id;
  Uuid profileID;
  std::string insightID;
  std::string action;  // the raw text of a RecommendationAction
  StoreDate ts{};

  StoreColumns columns() const;
  static RecommendationFeedbackRecord fromRow(const StoreRow& row);
  bool operator==(const RecommendationFeedbackRecord&) const = default;
};

}  // namespace orvel
