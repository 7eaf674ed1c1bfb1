#include "OrvelAI/AITurn.h"

#include <nlohmann/json.hpp>

#include "OrvelAI/AIEventJSON.h"
#include "OrvelAI/AIText.h"

namespace orvel {

std::vector<AITurn> conversationTurns(const nlohmann::json& messages) {
  std::vector<AITurn> turns;
  if (!messages.is_array()) return turns;
  for (const auto& message : messages) {
    const auto role = aijson::string(aijson::member(&message, "role")).value_or("");
    const std::string contentText = aijson::string(aijson::member(&message, "content")).value_or("");
    const std::string planText = aijson::string(aijson::member(&message, "plan")).value_or("");
    const auto content = aitext::trimmed(contentText), plan = aitext::trimmed(planText);
    if (content.empty() && plan.empty()) continue;
    AITurn turn;
    turn.id = Uuid::random();
    if (role == "user") {
      turn.role = AITurn::Role::user;
      turn.text = std::string(content);
    } else if (role == "assistant") {
      turn.role = AITurn::Role::assistant;
      turn.text = std::string(content);
      turn.plan = std::string(plan);
    } else {
      continue;
    }
    turns.push_back(std::move(turn));
  }
  return turns;
}

}  // namespace orvel
