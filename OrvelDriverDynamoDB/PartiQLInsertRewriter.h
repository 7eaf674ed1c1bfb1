#pragma once
// Turns a one-row SQL INSERT into PartiQL's one-item form:
//   INSERT INTO "T" ("a", "b") VALUES ('x', 1)  ->  INSERT INTO "T" VALUE {'a': 'x', 'b': 1}
// Any text without exactly that shape comes back unchanged.
#include <string>
#include <string_view>

namespace orvel {

class PartiQLInsertRewriter {
 public:
  PartiQLInsertRewriter() = delete;
  static std::string rewrite(std::string_view statement);
};

}  // namespace orvel
