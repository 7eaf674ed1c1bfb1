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
  // Each engine's strings, bodies and comments: commented out whole, they come back.
  const std::u16string scripts[] = {u"SELECT 'a\n-- b';\n# c\nSELECT $$\n-- d\n$$ /* e\n-- f */",
                                    u"SELECT \"a\n--b\" --g"};
  for (DriverID engine : {DriverID::sqlite, DriverID::postgres, DriverID::mysql}) {
    SQLSessionMode mode;
    const auto rules = SQLLexerRules::forSession(engine, mode);
    for (const auto& text : scripts) {
      const auto once = SQLCommentToggler::toggle(text, {0, text.size()}, rules);
      const auto twice = SQLCommentToggler::toggle(once.text, once.selection, rules);
      EXPECT_NE(once.text, text);
      EXPECT_EQ(unicode::toUTF8(twice.text), unicode::toUTF8(text)) << static_cast<int>(engine);
    }
  }
}

namespace {

SQLLexerRules rulesOf(DriverID engine) {
  SQLSessionMode mode;
  if (engine == DriverID::mysql) mode.mariaDB = true;
  return SQLLexerRules::forSession(engine, mode);
}

}  // namespace

// Markers as the engine reads them: "#" and the blank after "--" on MariaDB, and no
// marker inside a string, a quoted name, a block comment or a dollar-quoted body.
TEST(SQLCommentToggler, ReadsCommentsAsTheEngineDoes) {
  struct Case {
    DriverID engine;
    std::u16string text;
    TextRange selection;
    std::u16string newText;
  };
  const Case cases[] = {
      {DriverID::mysql, u"# SELECT 1", {0, 0}, u"SELECT 1"},
      {DriverID::mysql, u"  #a\n  -- b", {0, 11}, u"  a\n  b"},
      {DriverID::mysql, u"--\tSELECT 1", {0, 0}, u"\tSELECT 1"},
      {DriverID::mysql, u"--x", {0, 0}, u"-- --x"},  // minus minus x, no comment
      {DriverID::mysql, u"-- a\n--b", {0, 8}, u"-- -- a\n-- --b"},
      {DriverID::mysql, u"SELECT 'a\\'\n-- b'", {13, 0}, u"SELECT 'a\\'\n-- b'"},
      {DriverID::mysql, u"SELECT \"a\n-- b\"", {11, 0}, u"SELECT \"a\n-- b\""},
      {DriverID::postgres, u"# x", {0, 0}, u"-- # x"},
      {DriverID::postgres, u"SELECT $$\n-- x\n$$", {11, 0}, u"SELECT $$\n-- x\n$$"},
      {DriverID::postgres, u"SELECT $f$\n-- x\n$f$", {0, 19}, u"-- SELECT $f$\n-- -- x\n-- $f$"},
      {DriverID::postgres, u"/* a\n-- b\n*/", {6, 0}, u"/* a\n-- b\n*/"},
      {DriverID::postgres, u"/* /* */\n-- b */", {10, 0}, u"/* /* */\n-- b */"},
      {DriverID::postgres, u"SELECT E'\\'\n-- b'", {13, 0}, u"SELECT E'\\'\n-- b'"},
      {DriverID::postgres, u"SELECT \"a\n-- b\"", {11, 0}, u"SELECT \"a\n-- b\""},
      {DriverID::sqlite, u"/* /* */\n-- b */", {10, 0}, u"/* /* */\nb */"},  // no nesting here
      {DriverID::sqlite, u"SELECT 'a\n-- b'", {11, 0}, u"SELECT 'a\n-- b'"},
      {DriverID::sqlite, u"SELECT [a\n-- b]", {11, 0}, u"SELECT [a\n-- b]"},
      // A line inside a string opened above takes no marker; the next one does.
      {DriverID::sqlite, u"SELECT 'a\nb'\nSELECT 2", {10, 4}, u"SELECT 'a\nb'\n-- SELECT 2"},
      {DriverID::sqlite, u"SELECT 'a\nb'\n-- SELECT 2", {10, 4}, u"SELECT 'a\nb'\nSELECT 2"},
      // Commenting out the line that opens the string makes the next line code.
      {DriverID::sqlite, u"SELECT 'a\nb'", {0, 12}, u"-- SELECT 'a\n-- b'"},
  };
  for (const auto& c : cases) {
    const auto result = SQLCommentToggler::toggle(c.text, c.selection, rulesOf(c.engine));
    EXPECT_EQ(unicode::toUTF8(result.text), unicode::toUTF8(c.newText))
        << static_cast<int>(c.engine) << ": " << unicode::toUTF8(c.text);
    const TextRange lines = SQLCommentToggler::lineRange(c.text, c.selection);
    EXPECT_EQ(result.selection, (TextRange{lines.location, lines.length + result.text.size() - c.text.size()}));
    // What the toggle writes, it takes back.
    const auto back = SQLCommentToggler::toggle(result.text, result.selection, rulesOf(c.engine));
    if (result.text.size() > c.text.size()) { EXPECT_EQ(unicode::toUTF8(back.text), unicode::toUTF8(c.text)); }
  }
}
