// The composer's palettes as the controller reads them from the draft, and the mention
// candidates: artifacts first, then tables and views, at most twenty.
#include <gtest/gtest.h>

#include "OrvelUI/Models/Assistant/ArtifactMentionItem.h"
#include "OrvelUI/Models/Assistant/AIPanelController.h"

namespace orvel {
namespace {

// Checks which candidates a mention query keeps and which part of a draft counts as a command or
// mention query. Small helpers build the artifacts and schema objects, and names() reduces the
// result to display names so that order is compared too. The last test joins both halves: the
// draft yields a query, the window's callback receives it, and matchingMentions() returns what the
// callback gave.
Artifact artifact(std::string title) {
  Artifact a;
  a.id = Uuid::random();
  a.profileID = Uuid::random();
  a.title = std::move(title);
  a.kind = Artifact::Kind::editorTab;
  return a;
}

SchemaObject object(SchemaObjectKind kind, std::string name, std::optional<std::string> database = std::nullopt) {
  return SchemaObject{kind, std::move(name), std::move(database)};
}

std::vector<std::string> names(const std::vector<ArtifactMentionItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.name());
  return out;
}

TEST(ArtifactMention, FilterKeepsArtifactsThenTablesAndViews) {
  std::vector<Artifact> artifacts{artifact("Orders report"), artifact("Users")};
  std::vector<SchemaObject> objects{object(SchemaObjectKind::table, "orders", "shop"),
                                    object(SchemaObjectKind::view, "order_totals"),
                                    object(SchemaObjectKind::function, "order_sum"),
                                    object(SchemaObjectKind::index, "orders_idx")};
  struct Case {
    std::string query;
    std::vector<std::string> expected;
  };
  // Matching ignores case, and a query of blanks keeps every artifact, table and view. "shop"
  // finds nothing although "SHOP.orders" finds shop.orders, so a database name counts only
  // together with the object's name.
  for (const auto& c : std::vector<Case>{
           {"ORD", {"Orders report", "shop.orders", "order_totals"}},
           {"  \t", {"Orders report", "Users", "shop.orders", "order_totals"}},
           {"shop", {}},  // the database part alone does not match
           {"SHOP.orders", {"shop.orders"}},
           {"sum", {}},  // functions and indexes are never offered
       })
    EXPECT_EQ(names(ArtifactMentionItem::filter(artifacts, objects, c.query)), c.expected) << c.query;

  auto table = ArtifactMentionItem::object(objects[0]);
  EXPECT_EQ(table.id(), "object:shop.table.orders");
  // Without a database its part of the id stays empty but the dot remains, which keeps the shape
  // of the id the same.
  EXPECT_EQ(ArtifactMentionItem::object(object(SchemaObjectKind::table, "t")).id(), "object:.table.t");
  // The trailing space matters: whitespace after an "@" ends the mention query, so an inserted
  // token doesn't leave the palette open.
  EXPECT_EQ(table.token(), "@{shop.orders} ");
  EXPECT_EQ(table.iconName(), "tablecells");
  EXPECT_FALSE(table.subtitleDate());
  EXPECT_EQ(ArtifactMentionItem::artifact(artifacts[0]).id(), "artifact:" + artifacts[0].id.uppercaseString());
  EXPECT_EQ(table, ArtifactMentionItem::object(objects[0]));
  EXPECT_FALSE(table == ArtifactMentionItem::artifact(artifacts[0]));
}

// All 25 artifacts and the table match "query". The artifacts alone fill the 20 places, so the
// table drops out.
TEST(ArtifactMention, TwentyCandidatesAtMostAndArtifactsComeFirst) {
  std::vector<Artifact> artifacts;
  for (int i = 0; i < 25; ++i) artifacts.push_back(artifact("query " + std::to_string(i)));
  auto items = ArtifactMentionItem::filter(artifacts, {object(SchemaObjectKind::table, "query_log")}, "query");
  ASSERT_EQ(items.size(), 20u);
  for (const auto& item : items) EXPECT_TRUE(item.artifactValue());
}

TEST(ComposerPalettes, QueriesAreReadFromTheDraft) {
  auto controller = AIPanelController::make({}, "http://127.0.0.1:9/", std::make_shared<OrvelStore>(":memory:"));
  struct Case {
    std::string draft;
    std::optional<std::string> command;
    std::optional<std::string> mention;
  };
  // A command query needs "/" as the very first character and ends to exist at a space, though not
  // at a newline: "/re\nx" gives "re\nx". A mention query needs an "@" at the start or after
  // whitespace, with no whitespace or second "@" up to the end of the draft, so "ann@example" and
  // "@a@b" give none.
  for (const auto& c : std::vector<Case>{
           {"/", "", std::nullopt},
           {"/REP", "REP", std::nullopt},
           {"/report ", std::nullopt, std::nullopt},
           {" /rep", std::nullopt, std::nullopt},
           {"/re\nx", "re\nx", std::nullopt},
           {"@", std::nullopt, ""},
           {"look at @", std::nullopt, ""},
           {"look at @ord", std::nullopt, "ord"},
           {"mail ann@example", std::nullopt, std::nullopt},
           {"@ord more", std::nullopt, std::nullopt},
           {"@ord\n", std::nullopt, std::nullopt},
           {"first\n@ord", std::nullopt, "ord"},
           {"see @a@b", std::nullopt, std::nullopt},
           {"@{shop.orders} and @us", std::nullopt, "us"},
       }) {
    controller->setDraft(c.draft);
    EXPECT_EQ(controller->commandQuery(), c.command) << c.draft;
    EXPECT_EQ(controller->artifactMentionQuery(), c.mention) << c.draft;
  }
  controller->setDraft("/x");
  EXPECT_TRUE(controller->matchingCommands().empty());
  // With a space in the draft there is no command query, and matchingCommands() then returns the
  // full list, not an empty one. The list alone therefore doesn't tell whether a command is being
  // typed.
  controller->setDraft("/report now");
  EXPECT_EQ(controller->matchingCommands().size(), ChatCommands::all().size());

  controller->setDraft("@ord");
  EXPECT_TRUE(controller->matchingMentions().empty()) << "no candidates without the window's callback";
  AIPanelController::WorkspaceCallbacks callbacks;
  std::vector<std::string> asked;
  callbacks.mentionCandidates = [&](const std::string& query) {
    asked.push_back(query);
    return std::vector<ArtifactMentionItem>{ArtifactMentionItem::object(object(SchemaObjectKind::table, "orders"))};
  };
  controller->setCallbacks(std::move(callbacks));
  EXPECT_EQ(names(controller->matchingMentions()), std::vector<std::string>{"orders"});
  // The callback gets the text without its "@", and a single matchingMentions() call asks it just
  // once.
  EXPECT_EQ(asked, std::vector<std::string>{"ord"});
}

}  // namespace
}  // namespace orvel
