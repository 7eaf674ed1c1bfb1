// The artifacts panel's search over titles and its kind symbols.
#include <gtest/gtest.h>

#include "OrvelUI/Models/Tools/ArtifactList.h"

namespace orvel {
namespace {

// Sets just the fields these tests look at; the random id keeps artifacts with equal titles
// distinct.
Artifact artifact(const std::string& title, Artifact::Kind kind) {
  Artifact a;
  a.id = Uuid::random();
  a.title = title;
  a.kind = kind;
  return a;
}

std::vector<std::string> titles(const std::vector<Artifact>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.title);
  return out;
}

TEST(ArtifactList, SearchesTitlesOnlyIgnoringCaseInTheGivenOrder) {
  // The titles are picked for the cases below. Three contain a space and "orders" does not, so a
  // search for " " shows that blanks are matched and not trimmed away. "Überblick" needs case
  // folding beyond ASCII to be found by "ÜBER".
  const std::vector<Artifact> all = {artifact("MONTHLY Revenue", Artifact::Kind::editorTab),
                                     artifact("orders", Artifact::Kind::qdrantQuery),
                                     artifact("Überblick Umsatz", Artifact::Kind::mongoShell),
                                     artifact("revenue by region", Artifact::Kind::table)};
  struct Case {
    std::string search;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {"MONTHLY Revenue", "orders", "Überblick Umsatz", "revenue by region"}},
      {"revenue", {"MONTHLY Revenue", "revenue by region"}},
      {" ", {"MONTHLY Revenue", "Überblick Umsatz", "revenue by region"}},
      {"ÜBER", {"Überblick Umsatz"}},
      {"qdrantQuery", {}},  // the kind is not searched
      {"nothing like it", {}},
  };
  // Compares whole lists, so a result in another order fails as well. An empty search returns the
  // full list.
  for (const auto& c : cases) EXPECT_EQ(titles(filteredArtifacts(all, c.search)), c.expected) << c.search;
}

// The expected strings are symbol names, matched exactly, so renaming one in the code means
// changing it here too.
TEST(ArtifactList, KindSymbols) {
  EXPECT_EQ(artifactKindSymbol(Artifact::Kind::editorTab), "terminal");
  EXPECT_EQ(artifactKindSymbol(Artifact::Kind::qdrantQuery), "point.3.filled.connected.trianglepath.dotted");
  EXPECT_EQ(artifactKindSymbol(Artifact::Kind::other), "shippingbox");
}

}  // namespace
}  // namespace orvel
