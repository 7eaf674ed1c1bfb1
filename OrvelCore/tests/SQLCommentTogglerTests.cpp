#include <gtest/gtest.h>

#include "OrvelCore/SQLCommentToggler.h"
#include "OrvelPlatform/Unicode.h"

using namespace orvel;

TEST(SQLCommentToggler, Toggles) {
  struct Case {
    std::u16string text;
    TextRange selection;
    std::u16string newText;
    TextRange newSelection;
  };
  const Case cases[] = {
      {u"", {0, 0}, u"", {0, 0}},
      {u"SELECT 1", {3, 0}, u"-- SELECT 1", {0, 11}},
      {u"-- SELECT 1", {3, 0}, u"SELECT 1", {0, 8}},
      {u"    SELECT 1", {0, 0}, u"--     SELECT 1", {0, 15}},
      {u"--     SELECT 1", {0, 0}, u"    SELECT 1", {0, 12}},
      {u"  --x -- y", {0, 0}, u"  x -- y", {0, 8}},
      // A caret on an empty line changes nothing and selects that line.
      {u"a\n\nb", {2, 0}, u"a\n\nb", {2, 1}},
      {u"a\n", {2, 0}, u"a\n", {2, 0}},
      // Mixed block: not every line commented, so each non-blank line gains a marker.
      {u"-- a\nb\n\nc", {0, 8}, u"-- -- a\n-- b\n\nc", {0, 14}},
      {u"-- a\n  -- b\n\t\nc", {0, 13}, u"a\n  b\n\t\nc", {0, 8}},
      // A selection ending inside a line takes in the whole line; one ending at a line's
      // start (after the previous line feed) does not.
      {u"one\ntwo\nthree", {1, 5}, u"-- one\n-- two\nthree", {0, 14}},
      {u"one\ntwo\nthree", {0, 4}, u"-- one\ntwo\nthree", {0, 7}},
      // Clamped to the end of the text.
      {u"x\nSELECT 1", {99, 5}, u"x\n-- SELECT 1", {2, 11}},
      {u"   \n\t", {0, 5}, u"   \n\t", {0, 5}},
      // CRLF: the carriage return stays with each line; a line holding only one is not blank.
      {u"a\r\n\r\nb", {0, 6}, u"-- a\r\n\r\n-- b", {0, 12}},
      // Every line end the line counter knows ends a line here too.
      {u"a\rb\rc", {0, 5}, u"-- a\r-- b\r-- c", {0, 14}},
      {u"a\u2028b\u2029c", {0, 5}, u"-- a\u2028-- b\u2029-- c", {0, 14}},
      {u"-- a\r-- b\u2028c", {0, 9}, u"a\rb\u2028c", {0, 4}},
      {u"-- a\r  -- b\u2029", {0, 12}, u"a\r  b\u2029", {0, 6}},
      {u"a\rb", {2, 0}, u"a\r-- b", {2, 4}},
      {u"😀 x\nb", {4, 0}, u"-- 😀 x\nb", {0, 8}},
  };
  for (const auto& c : cases) {
    const auto result = SQLCommentToggler::toggle(c.text, c.selection);
    EXPECT_EQ(unicode::toUTF8(result.text), unicode::toUTF8(c.newText)) << unicode::toUTF8(c.text);
    EXPECT_EQ(result.selection, c.newSelection) << unicode::toUTF8(c.text);
  }
}

TEST(SQLCommentToggler, CommentingTwiceRestoresTheText) {
  const std::u16string texts[] = {u"SELECT 1\n  FROM t\n\nWHERE x -- c\n", u"\tindented\n    more", u"a\r\nb",
                                  u"a\rb\u2028c\u2029\u0085d"};
  for (const auto& text : texts) {
    const auto once = SQLCommentToggler::toggle(text, {0, text.size()});
    const auto twice = SQLCommentToggler::toggle(once.text, once.selection);
    EXPECT_NE(once.text, text);
    EXPECT_EQ(twice.text, text) << unicode::toUTF8(text);
  }
}
