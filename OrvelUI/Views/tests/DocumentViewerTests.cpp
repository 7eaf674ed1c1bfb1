/*
 * Drives the document viewer dialog through its child widgets, found by object name, and checks
 * the text it shows, what it hands to its callback and the error it reports. Text flows from a
 * document to the editor, and on staging is parsed back into a new document that reaches the
 * callback only if it is a JSON object or array. The tests also pin down what that round trip
 * loses, since typed leaves return as plain JSON values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QPlainTextEdit>
#include <QPushButton>

#include "OrvelUI/Views/Grids/DocumentCellViewerSheet.h"
#include "OrvelUI/Views/Grids/DocumentJSONText.h"
#include "ViewTestSupport.h"

using namespace orvel;
using namespace orvel::testing;
using Doc = OrvelDocument;

namespace {

class DocumentViewerTest : public ViewTest {
 protected:
  // Returns what the callback received, or nullopt if staging was refused. The click runs its
  // handlers before it returns, so both the result and the error can be read straight after it,
  // while the sheet still exists.
  std::optional<Doc> stageText(const std::string& text, QString* error = nullptr) {
    std::optional<Doc> saved;
    DocumentCellViewerSheet sheet("orders", Doc::object({}), true, [&](const Doc& d) { saved = d; });
    sheet.findChild<QPlainTextEdit*>("documentEditor")->setPlainText(QString::fromStdString(text));
    sheet.findChild<QPushButton*>("stageButton")->click();
    if (error) *error = sheet.parseError();
    return saved;
  }
};

}  // namespace

TEST_F(DocumentViewerTest, ShowsSortedIndentedJSON) {
  DocumentCellViewerSheet sheet("orders", Doc::object({{"b", Doc::fromInt(1)}, {"a", Doc::string("x")}}), false, nullptr);
  EXPECT_EQ(sheet.size(), QSize(680, 480));
  // Keys go in as b, a and come out as a, b, with two spaces of indent.
  EXPECT_EQ(sheet.text(), "{\n  \"a\": \"x\",\n  \"b\": 1\n}");
  EXPECT_TRUE(sheet.findChild<QPlainTextEdit*>("documentText")->isReadOnly());
  EXPECT_EQ(sheet.findChild<QPushButton*>("stageButton"), nullptr);
  EXPECT_NE(sheet.findChild<QPushButton*>("closeButton"), nullptr);
  EXPECT_EQ(sheet.parseError(), "");
}

// Staging without an edit still changes types: 1705314600 seconds becomes the string
// 2024-01-15T10:30:00Z, the bytes of "hi" become the Base64 string aGk=, and the vector becomes an
// array whose 1.0 returns as the integer 1.
TEST_F(DocumentViewerTest, SpecialLeavesBecomeTextAndComeBackAsStrings) {
  auto document = Doc::object({{"_id", Doc::objectID("65a4f0c2e1b2c3d4e5f60718")},
                               {"at", Doc::date(Instant(std::chrono::seconds(1705314600)))},
                               {"raw", Doc::binary({'h', 'i'})},
                               {"v", Doc::vector({0.5f, 1.0f})}});
  std::optional<Doc> saved;
  DocumentCellViewerSheet sheet("orders", document, true, [&](const Doc& d) { saved = d; });
  auto text = sheet.text().toStdString();
  EXPECT_NE(text.find("\"65a4f0c2e1b2c3d4e5f60718\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"2024-01-15T10:30:00Z\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"aGk=\""), std::string::npos) << text;
  sheet.findChild<QPushButton*>("stageButton")->click();
  // Stops the test here if nothing was saved, as the lines below dereference the optional.
  ASSERT_TRUE(saved);
  EXPECT_EQ(*(*saved)["_id"], Doc::string("65a4f0c2e1b2c3d4e5f60718"));
  EXPECT_EQ(*(*saved)["at"], Doc::string("2024-01-15T10:30:00Z"));
  EXPECT_EQ(*(*saved)["raw"], Doc::string("aGk="));
  EXPECT_EQ(*(*saved)["v"], Doc::array({Doc::fromDouble(0.5), Doc::fromInt(1)}));
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(DocumentViewerTest, StagingParsesObjectsAndArraysOnly) {
  auto array = stageText("[1, {\"a\": true}]");
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, Doc::array({Doc::fromInt(1), Doc::object({{"a", Doc::fromBool(true)}})}));
  // Empty text, three valid JSON scalars, an unclosed object and an unquoted key all give the same
  // error.
  for (const char* bad : {"", "42", "\"text\"", "null", "{\"a\": 1", "{a: 1}"}) {
    QString error;
    EXPECT_FALSE(stageText(bad, &error)) << bad;
    EXPECT_EQ(error, "Invalid JSON") << bad;
  }
}

TEST_F(DocumentViewerTest, InvalidJSONStaysUntilTheNextAttemptAndCloseNeverSaves) {
  int saves = 0;
  DocumentCellViewerSheet sheet("new document", Doc::object({}), true, [&](const Doc&) { ++saves; });
  sheet.show();
  EXPECT_EQ(sheet.text(), "{}");
  auto* editor = sheet.findChild<QPlainTextEdit*>("documentEditor");
  editor->setPlainText("{\"a\":");
  sheet.stageChange();
  EXPECT_EQ(sheet.parseError(), "Invalid JSON");
  EXPECT_TRUE(sheet.isVisible());
  editor->setPlainText("{\"a\": 1}");
  EXPECT_EQ(sheet.parseError(), "Invalid JSON");  // stays while the user corrects the text
  // The text is valid JSON by now, so the zero saves below show that closing alone does not stage
  // it.
  pressKey(&sheet, Qt::Key_Escape);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(saves, 0);
}

TEST_F(DocumentViewerTest, UnwritableDocumentsStartAsEmptyObject) {
  // JSON has no literal for infinity.
  EXPECT_EQ(prettyDocumentText(Doc::object({{"x", Doc::fromDouble(std::numeric_limits<double>::infinity())}})), "{}");
  // The bytes 0xFF and 0xFE never occur in valid UTF-8.
  EXPECT_EQ(prettyDocumentText(Doc::array({Doc::string("\xff\xfe")})), "{}");
  EXPECT_EQ(prettyDocumentText(Doc::fromInt(5)), "5");  // a scalar is shown bare
  QString error;
  // Text the viewer itself produced can be refused: 5 is neither an object nor an array.
  EXPECT_FALSE(stageText(prettyDocumentText(Doc::fromInt(5)), &error));
  EXPECT_EQ(error, "Invalid JSON");
}

// With a null callback the editor is still there, but the button is not created at all.
TEST_F(DocumentViewerTest, StageButtonNeedsBothEditableAndCallback) {
  DocumentCellViewerSheet editableOnly("t", Doc::object({}), true, nullptr);
  EXPECT_NE(editableOnly.findChild<QPlainTextEdit*>("documentEditor"), nullptr);
  EXPECT_EQ(editableOnly.findChild<QPushButton*>("stageButton"), nullptr);
}
