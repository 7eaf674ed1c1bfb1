#pragma once
// Skills: short Markdown guidance the user keeps in the skills folder, one sub-folder per
// skill holding "SKILL.md" (front matter with name and description between two "---"
// lines, then the body). The executor discovers them once, offers list_skills and
// load_skill, answers the dynamic "skill:" tools, and gives the chat session the inputs
// for ranking. A malformed file, a name that cannot be a tool name and a second skill of
// the same name are left out, each with a diagnostics line. Thread-safe.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrvelAI/AIToolExecutor.h"
#include "OrvelAI/SkillRanking.h"

namespace orvel {

struct Skill {
  std::string name;
  std::string description;
  std::string body;
  bool operator==(const Skill&) const = default;
};

class SkillParseError : public std::runtime_error {
 public:
  enum class Kind { missingField, missingDelimiters };
  static SkillParseError missingField(std::string field) { return SkillParseError(Kind::missingField, std::move(field)); }
  static SkillParseError missingDelimiters() { return SkillParseError(Kind::missingDelimiters, ""); }
  Kind kind() const { return kind_; }
  const std::string& field() const { return field_; }
  bool operator==(const SkillParseError& o) const { return kind_ == o.kind_ && field_ == o.field_; }

 private:
  SkillParseError(Kind kind, std::string field);
  Kind kind_;
  std::string field_;
};

// Throws SkillParseError.
Skill parseSkillFile(const std::string& text);

class SkillToolExecutor : public AIToolExecutor, public SkillRanking {
 public:
  explicit SkillToolExecutor(std::filesystem::path directory);

  ToolOutcome execute(const AIToolCall& call) override;
  ToolOutcome execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) override;
  std::vector<AIToolSpec> toolSpecs() const override;

  std::vector<SkillRankInput> skillsForRanking() override;
  std::optional<AIToolSpec> skillToolSpec(const std::string& name) override;

  // Sorted by name; read from the folder on the first call that finds it.
  std::vector<Skill> discover();
  // 64-bit FNV-1a of the UTF-8 text, lower-case hexadecimal without leading zeros.
  static std::string contentHash(const std::string& text);

 private:
  struct Discovered {
    Skill skill;
    std::string hash;
  };
  std::vector<Discovered> discovered();
  ToolOutcome load(const std::optional<std::string>& name);

  const std::filesystem::path directory_;
  std::mutex mutex_;
  std::optional<std::vector<Discovered>> cachedSkills_;
};

}  // namespace orvel
