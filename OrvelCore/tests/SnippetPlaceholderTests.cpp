#include <gtest/gtest.h>

#include "OrvelCore/SnippetPlaceholders.h"
#include "OrvelPlatform/Unicode.h"

using namespace orvel;

TEST(SnippetPlaceholder, Resolves) {
  struct Case {
    std::u16string input;
    std::u16string text;
    std::optional<TextRange> selection;
  };
  const Case cases[] = {
      {u"SELECT * FROM t", u"SELECT * FROM t", std::nullopt},
      {u"", u"", std::nullopt},
      {u"SELECT * FROM ${1:table}", u"SELECT * FROM table", TextRange{14, 5}},
      {u"SELECT ${2:cols} FROM ${1:tbl};", u"SELECT cols FROM tbl;", TextRange{17, 3}},
      {u"${1:a} ${1:b}", u"a b", TextRange{0, 1}},
      {u"SELECT ${1:} FROM t", u"SELECT  FROM t", TextRange{7, 0}},
      {u"😀😀${1:x}", u"😀😀x", TextRange{4, 1}},
      {u"${3:c}😀${3:d}", u"c😀d", TextRange{0, 1}},
      // Not placeholders: no braces, no colon, a closing brace inside the default.
      {u"$1 ${x} ${1} {1:a}", u"$1 ${x} ${1} {1:a}", std::nullopt},
      {u"${1:a}b}", u"ab}", TextRange{0, 1}},
      // The default runs to the first closing brace.
      {u"${1:${2:x}}", u"${2:x}", TextRange{0, 5}},
      // Numbers that do not read as 64-bit integers count as 0.
      {u"${5:five} ${99999999999999999999:big}", u"five big", TextRange{5, 3}},
      {u"${5:five} ${\u0663:arabic}", u"five arabic", TextRange{5, 6}},
      {u"${0:zero} ${-1:n}", u"zero ${-1:n}", TextRange{0, 4}},
  };
  for (const auto& c : cases) {
    const auto resolved = SnippetPlaceholder::resolve(c.input);
    EXPECT_EQ(unicode::toUTF8(resolved.text), unicode::toUTF8(c.text)) << unicode::toUTF8(c.input);
    EXPECT_EQ(resolved.selection, c.selection) << unicode::toUTF8(c.input);
  }
}
