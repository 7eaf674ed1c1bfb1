// Skills: the SKILL.md format, discovery (sorted, cached, bad and duplicate skills left
// out), the content hash and the skill tools.
#include <fstream>

#include "OrvelAI/SkillToolExecutor.h"
#include "ToolTestSupport.h"

namespace orvel::tooltest {
namespace {

using nlohmann::json;

void writeSkill(const TempFolder& root, const std::string& folder, const std::string& text) {
  std::filesystem::create_directories(root.path() / folder);
  std::ofstream(root.path() / folder / "SKILL.md", std::ios::binary) << text;
}

struct ParseCase {
  const char* name;
  const char* text;
  std::optional<Skill> skill;
  std::optional<SkillParseError::Kind> error;
};

class SkillFileFormat : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SkillFileFormat, Parses) {
  const auto& c = GetParam();
  if (c.skill) {
    EXPECT_EQ(parseSkillFile(c.text), *c.skill);
  } else {
    try {
      parseSkillFile(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const SkillParseError& error) {
      EXPECT_EQ(error.kind(), *c.error);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SkillFileFormat,
    ::testing::Values(
        ParseCase{"plain", "---\nname: tidy\ndescription: Keep SQL tidy\n---\n\nUse CTEs.\n", Skill{"tidy", "Keep SQL tidy", "Use CTEs."}, {}},
        ParseCase{"colonInValue", "---\nname: a\ndescription: x: y: z\n---\n", Skill{"a", "x: y: z", ""}, {}},
        ParseCase{"quotesKept", "---\nname: \"q\"\ndescription:\n---\nb", Skill{"\"q\"", "", "b"}, {}},
        ParseCase{"laterWins", "---\nname: a\nname: b\ndescription: d\nnot a field\n---\nx", Skill{"b", "d", "x"}, {}},
        ParseCase{"crlf", "---\r\nname: a\r\ndescription: d\r\n---\r\n", std::nullopt, SkillParseError::Kind::missingDelimiters},
        ParseCase{"trailingBlank", "--- \nname: a\ndescription: d\n---\n", std::nullopt, SkillParseError::Kind::missingDelimiters},
        ParseCase{"byteOrderMark", "\xEF\xBB\xBF---\nname: a\ndescription: d\n---\n", std::nullopt, SkillParseError::Kind::missingDelimiters},
        ParseCase{"noClosing", "---\nname: a\ndescription: d\n", std::nullopt, SkillParseError::Kind::missingDelimiters},
        ParseCase{"noDescription", "---\nname: a\n---\n", std::nullopt, SkillParseError::Kind::missingField}),
    [](const auto& info) { return info.param.name; });

TEST(SkillTools, DiscoversListsLoadsAndHashes) {
  EXPECT_EQ(SkillToolExecutor::contentHash("abc"), "e71fa2190541574b");
  EXPECT_EQ(SkillToolExecutor::contentHash(""), "cbf29ce484222325");

  TempFolder root;
  writeSkill(root, "b-folder", "---\nname: tidy\ndescription: Keep SQL tidy\n---\nUse CTEs.");
  writeSkill(root, "a-folder", "---\nname: Explain\ndescription: Read plans\n---\nLook for scans.");
  writeSkill(root, "c-duplicate", "---\nname: tidy\ndescription: Second of the name\n---\nIgnored.");
  writeSkill(root, "d-bad", "no front matter");
  writeSkill(root, "e-badname", "---\nname: has spaces and / slashes\ndescription: x\n---\n");
  std::filesystem::create_directories(root.path() / "f-empty");

  SkillToolExecutor skills(root.path());
  auto found = skills.discover();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "Explain");
  EXPECT_EQ(found[1].name, "tidy");
  EXPECT_EQ(found[1].description, "Keep SQL tidy");
  EXPECT_EQ(resultOf(skills.execute(call("list_skills"))),
            json::parse(R"({"skills":[{"name":"Explain","description":"Read plans"},{"name":"tidy","description":"Keep SQL tidy"}]})"));
  EXPECT_EQ(skills.execute(call("skill:tidy")), skills.execute(call("load_skill", {{"name", "tidy"}})));
  EXPECT_EQ(resultOf(skills.execute(call("load_skill", {{"name", "tidy"}}))),
            json::parse(R"({"name":"tidy","body":"Use CTEs."})"));
  EXPECT_EQ(skills.execute(call("load_skill", {{"name", " tidy"}})), ToolOutcome::failed("No skill named ' tidy'"));
  EXPECT_EQ(skills.execute(call("load_skill", {{"name", "TIDY"}})), ToolOutcome::failed("No skill named 'TIDY'"));
  EXPECT_EQ(skills.execute(call("load_skill", {{"name", "  "}})), ToolOutcome::failed("load_skill requires 'name'"));
  EXPECT_EQ(skills.execute(call("skill:")), ToolOutcome::failed("load_skill requires 'name'"));
  EXPECT_EQ(skills.skillToolSpec("tidy"), (AIToolSpec{"skill:tidy", "Keep SQL tidy", R"({"type":"object","properties":{}})"}));
  EXPECT_EQ(skills.skillToolSpec("missing"), std::nullopt);
  auto ranking = skills.skillsForRanking();
  ASSERT_EQ(ranking.size(), 2u);
  EXPECT_EQ(ranking[1].contentHash,
            SkillToolExecutor::contentHash("---\nname: tidy\ndescription: Keep SQL tidy\n---\nUse CTEs."));

  // Cached: a new file shows only to a new executor.
  writeSkill(root, "g-new", "---\nname: later\ndescription: d\n---\n");
  EXPECT_EQ(skills.discover().size(), 2u);
  EXPECT_EQ(SkillToolExecutor(root.path()).discover().size(), 3u);

  SwitchLease lease;
  *lease.valid = false;
  EXPECT_EQ(skills.execute(call("list_skills"), lease.lease()), ToolOutcome::denied());
}

TEST(SkillTools, AMissingFolderIsLookedForAgain) {
  TempFolder root;
  SkillToolExecutor skills(root.path() / "skills");
  EXPECT_EQ(skills.execute(call("list_skills")), ToolOutcome::ok(R"({"skills":[]})"));
  writeSkill(root, "skills/x", "---\nname: x\ndescription: d\n---\n");
  EXPECT_EQ(skills.discover().size(), 1u);
}

}  // namespace
}  // namespace orvel::tooltest
