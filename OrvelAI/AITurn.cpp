/*
 * Translates delivery states to names and back through one shared table, and rebuilds transcript
 * turns from a thread's JSON messages. The two name lookups scan the same table, so they stay
 * inverse to each other as long as each state has one row and each name is unique.
 */
#include "OrvelAI/AITurn.h"

#include <nlohmann/json.hpp>

#include "OrvelAI/AIEventJSON.h"
#include "OrvelAI/AIText.h"

namespace orvel {

namespace {
// A state without a row here would be written as "failed" and so read back as failed.
constexpr std::pair<AITurn::Delivery, const char*> deliveryNames[] = {
    {AITurn::Delivery::answered, "answered"},
    {AITurn::Delivery::sending, "sending"},
    {AITurn::Delivery::waitingForNetwork, "waitingForNetwork"},
    {AITurn::Delivery::waitingForService, "waitingForService"},
    {AITurn::Delivery::failed, "failed"},
    {AITurn::Delivery::answeredInPart, "answeredInPart"},
    {AITurn::Delivery::answering, "answering"},
    {AITurn::Delivery::stopped, "stopped"},
    {AITurn::Delivery::unanswered, "unanswered"},
};
}  // namespace

const char* AITurn::deliveryName(Delivery delivery) {
  for (const auto& [value, name] : deliveryNames)
    if (value == delivery) return name;
  return "failed";
}

// A name this build does not know reads as failed: the message is kept and offered again.
AITurn::Delivery AITurn::deliveryNamed(std::string_view name) {
  for (const auto& [value, known] : deliveryNames)
    if (name == known) return value;
  return Delivery::failed;
}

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
    // The id is new on each call, so converting the same messages twice gives turns that do not
    // compare equal.
    turn.id = Uuid::random();
    if (role == "user") {
      turn.role = AITurn::Role::user;
      turn.text = std::string(content);
    } else if (role == "assistant") {
      turn.role = AITurn::Role::assistant;
      turn.text = std::string(content);
      turn.plan = std::string(plan);
    } else {
      // A message whose role is missing or not text also ends here, because its role was read as
      // "".
      continue;
    }
    // Delivery keeps its default, answered, so a user turn built here is not pending.
    turns.push_back(std::move(turn));
  }
  return turns;
}

}  // namespace orvel
