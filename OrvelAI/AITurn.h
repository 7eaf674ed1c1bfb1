#pragma once
// A transcript entry of the chat, as a thread loaded from the agent service becomes. Only
// the fields the service client fills are here; the chat session adds its work steps and
// artifact references.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "OrvelPlatform/Uuid.h"

namespace orvel {

struct AIWorkBlock {
  std::optional<std::chrono::system_clock::time_point> startedAt;
  std::optional<std::chrono::duration<double>> duration;
  bool hadToolCall = false;
  bool hadReasoning = false;
  int toolCallCount = 0;
  bool operator==(const AIWorkBlock&) const = default;
};

struct AITurn {
  enum class Role { user, assistant };
  Uuid id;
  Role role = Role::user;
  std::optional<Uuid> messageID;
  std::string text;
  std::string plan;
  AIWorkBlock work;
};

// The turns of a thread's message objects, in order: "role", "content" and "plan" are
// read (other types count as empty), both texts trimmed; a message with neither text, and
// a role other than "user" or "assistant", is dropped. Never fails.
std::vector<AITurn> conversationTurns(const nlohmann::json& messages);

}  // namespace orvel
