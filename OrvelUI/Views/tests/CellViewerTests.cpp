#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "OrvelCore/HexDump.h"
#include "OrvelUI/Views/Grids/CellViewerSheet.h"
#include "OrvelUI/Views/Grids/CellImage.h"
#include "OrvelUI/Views/Grids/ScaledImageView.h"
#include "ViewTestSupport.h"

using namespace orvel;
using namespace orvel::testing;
using Tab = CellViewerTab;

namespace {

std::string pngBytes() {
  QImage image(8, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray data;
  QBuffer out(&data);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "PNG");
  return data.toStdString();
}

QStringList segmentTitles(const CellViewerSheet& sheet) {
  QStringList titles;
  if (auto* picker = sheet.findChild<QWidget*>("tabPicker"))
    for (auto* button : picker->findChildren<QPushButton*>()) titles << button->text();
  return titles;
}

QPushButton* segment(const CellViewerSheet& sheet, const QString& title) {
  for (auto* button : sheet.findChild<QWidget*>("tabPicker")->findChildren<QPushButton*>())
    if (button->text() == title) return button;
  return nullptr;
}

class CellViewerTest : public ViewTest {};

}  // namespace

TEST_F(CellViewerTest, TabsOfferedPerValue) {
  struct Case {
    OrvelValue value;
    std::vector<Tab> tabs;
  };
  const Case cases[] = {
      {OrvelValue::json("{not json"), {Tab::text, Tab::json}},
      {OrvelValue::text(R"({"b":1,"a":[true]})"), {Tab::text, Tab::json}},
      {OrvelValue::text("42"), {Tab::text, Tab::json}},
      {OrvelValue::text("\"quoted\""), {Tab::text, Tab::json}},
      {OrvelValue::text("null"), {Tab::text, Tab::json}},
      {OrvelValue::text("word"), {Tab::text}},
      {OrvelValue::bytes(pngBytes()), {Tab::hex, Tab::image}},
      {OrvelValue::bytes(std::string_view("\x00\x01garbage", 9)), {Tab::hex}},
      {OrvelValue::bytes(""), {Tab::hex}},
      {OrvelValue::fromInt(7), {Tab::text}},
      {OrvelValue::null(), {Tab::text}},
      {OrvelValue::uuid(*Uuid::parse("6F9619FF-8B86-D011-B42D-00CF4FC964FF")), {Tab::text}},
      {OrvelValue::unknown("abcd", "geometry"), {Tab::text}},
  };
  for (const auto& c : cases) EXPECT_EQ(availableTabs(c.value), c.tabs) << c.value.displayString().value_or("null");
  const std::pair<Tab, const char*> titles[] = {{Tab::text, "Text"}, {Tab::json, "JSON"}, {Tab::hex, "Hex"}, {Tab::image, "Image"}};
  for (const auto& [tab, expected] : titles) EXPECT_EQ(title(tab), expected);
}

TEST_F(CellViewerTest, JSONTextOpensOnTextWithAPickerAndPrettyPrintsSorted) {
  CellViewerSheet sheet(OrvelValue::text(R"({"b":1,"a":2})"), "payload", false, nullptr);
  EXPECT_EQ(sheet.size(), QSize(680, 480));
  EXPECT_EQ(sheet.findChild<QLabel*>("columnName")->text(), "payload");
  EXPECT_EQ(sheet.tab(), Tab::text);
  EXPECT_EQ(segmentTitles(sheet), QStringList({"Text", "JSON"}));
  EXPECT_EQ(sheet.findChild<QWidget*>("tabPicker")->width(), 180);
  EXPECT_EQ(sheet.paneText(), R"({"b":1,"a":2})");
  segment(sheet, "JSON")->click();
  EXPECT_EQ(sheet.tab(), Tab::json);
  EXPECT_EQ(sheet.paneText().toStdString(), *HexDump::prettyJSON(R"({"b":1,"a":2})"));
  EXPECT_LT(sheet.paneText().indexOf("\"a\""), sheet.paneText().indexOf("\"b\""));
  EXPECT_EQ(sheet.findChild<QPushButton*>("stageButton"), nullptr);
}

TEST_F(CellViewerTest, PlainWordAndOtherKindsShowTextOnly) {
  const std::pair<OrvelValue, QString> cases[] = {
      {OrvelValue::text("word"), "word"},
      {OrvelValue::uuid(*Uuid::parse("6F9619FF-8B86-D011-B42D-00CF4FC964FF")), "6f9619ff-8b86-d011-b42d-00cf4fc964ff"},
      {OrvelValue::unknown("abcd", "geometry"), "<geometry: 4 bytes>"},
      {OrvelValue::unknown(std::string(44, '\0'), "INTEGER[]", "{1,2,3}"), "{1,2,3}"},
      {OrvelValue::null(), ""},
  };
  for (const auto& [value, text] : cases) {
    CellViewerSheet sheet(value, "c", false, nullptr);
    EXPECT_EQ(sheet.findChild<QWidget*>("tabPicker"), nullptr);
    EXPECT_EQ(sheet.tab(), Tab::text);
    EXPECT_EQ(sheet.paneText(), text);
  }
}

TEST_F(CellViewerTest, JSONValueThatIsNotJSONShowsItsTextOnTheJSONTab) {
  CellViewerSheet sheet(OrvelValue::json("{not json"), "c", false, nullptr);
  sheet.setTab(Tab::json);
  EXPECT_EQ(sheet.paneText(), "{not json");
}

// A PNG whose header claims 60000 × 60000 pixels (14 GB to decode).
std::string imageBomb() {
  static const char data[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\xea\x60\x00\x00\xea\x60\x08\x06\x00\x00\x00\x80\xd2\x75\x42\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x60\xa0\x0c\x00\x00\x00\x40\x00\x01\xb7\x34\x7c\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  return std::string(data, sizeof data - 1);
}

TEST_F(CellViewerTest, AnImageThatWouldNeedTooMuchMemoryIsNotDecoded) {
  auto bomb = imageBomb();
  EXPECT_TRUE(cellimage::looksLikeImage(bomb));
  EXPECT_TRUE(cellimage::decode(bomb).isNull());
  CellViewerSheet sheet(OrvelValue::bytes(bomb), "picture", false, nullptr);
  EXPECT_TRUE(sheet.findChild<ScaledImageView*>("imageView")->image().isNull());
  EXPECT_FALSE(cellimage::looksLikeImage("not an image at all"));
}

TEST_F(CellViewerTest, ALargeImageIsDecodedOffTheMainThreadAndShownWhenReady) {
  QImage big(1200, 900, QImage::Format_RGB32);
  big.fill(Qt::blue);
  QByteArray encoded;
  QBuffer out(&encoded);
  out.open(QIODevice::WriteOnly);
  big.save(&out, "BMP");  // uncompressed: well over the inline size
  std::string bytes(encoded.constData(), static_cast<std::size_t>(encoded.size()));
  ASSERT_GT(bytes.size(), cellimage::inlineDecodeBytes);
  CellViewerSheet sheet(OrvelValue::bytes(bytes), "picture", false, nullptr);
  auto* view = sheet.findChild<ScaledImageView*>("imageView");
  EXPECT_TRUE(view->image().isNull()) << "decoded on the main thread";
  EXPECT_TRUE(pumpUntil([&] { return !view->image().isNull(); }));
  EXPECT_EQ(view->image().size(), QSize(1200, 900));
}

TEST_F(CellViewerTest, BytesShowHexAndImage) {
  auto png = pngBytes();
  CellViewerSheet image(OrvelValue::bytes(png), "picture", true, [](const std::string&) {});
  EXPECT_EQ(image.tab(), Tab::hex);
  EXPECT_EQ(segmentTitles(image), QStringList({"Hex", "Image"}));
  EXPECT_EQ(image.paneText().toStdString(), HexDump::format(png, 16, 65536));
  EXPECT_EQ(image.findChild<QLabel*>("byteCount")->text(),
            QLocale().formattedDataSize(static_cast<qint64>(png.size()), 1, QLocale::DataSizeTraditionalFormat));
  // Staging is shown but never enabled: bytes offer no Text tab.
  auto* stage = image.findChild<QPushButton*>("stageButton");
  ASSERT_NE(stage, nullptr);
  EXPECT_FALSE(stage->isEnabled());
  segment(image, "Image")->click();
  EXPECT_FALSE(stage->isEnabled());
  EXPECT_EQ(image.findChild<ScaledImageView*>("imageView")->image().size(), QSize(8, 4));

  std::string big(70000, '\x01');
  CellViewerSheet large(OrvelValue::bytes(big), "blob", false, nullptr);
  auto lines = large.paneText().split('\n');
  ASSERT_EQ(lines.size(), 4097);
  EXPECT_EQ(lines.last(), QString::fromUtf8("… (4464 more bytes)"));
  EXPECT_EQ(large.findChild<QWidget*>("tabPicker"), nullptr);
  EXPECT_EQ(large.findChild<QLabel*>("byteCount")->text(), "68.4 kB");

  CellViewerSheet empty(OrvelValue::bytes(""), "blob", false, nullptr);
  EXPECT_EQ(empty.paneText(), "");
  EXPECT_EQ(empty.findChild<QLabel*>("byteCount")->text(), "0 bytes");
}

TEST_F(CellViewerTest, EditableSheetStagesTheWorkingText) {
  std::vector<std::string> saved;
  CellViewerSheet sheet(OrvelValue::text(R"({"k":1})"), "c", true, [&](const std::string& t) { saved.push_back(t); });
  auto* editor = sheet.findChild<QPlainTextEdit*>("textEditor");
  ASSERT_NE(editor, nullptr);
  auto* stage = sheet.findChild<QPushButton*>("stageButton");
  ASSERT_NE(stage, nullptr);
  EXPECT_TRUE(stage->isDefault());
  editor->setPlainText(R"({"z":0,"k":2})");
  segment(sheet, "JSON")->click();
  EXPECT_FALSE(stage->isEnabled());
  EXPECT_EQ(sheet.paneText().toStdString(), *HexDump::prettyJSON(R"({"z":0,"k":2})"));  // the edit, pretty
  segment(sheet, "Text")->click();
  EXPECT_TRUE(stage->isEnabled());
  EXPECT_EQ(editor->toPlainText(), R"({"z":0,"k":2})");  // switching tabs keeps the text
  stage->click();
  EXPECT_EQ(saved, std::vector<std::string>{R"({"z":0,"k":2})"});
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(CellViewerTest, NullStagesTheEmptyTextAndCloseNeverStages) {
  std::vector<std::string> saved;
  auto onSave = [&](const std::string& t) { saved.push_back(t); };
  {
    CellViewerSheet sheet(OrvelValue::null(), "c", true, onSave);
    EXPECT_EQ(sheet.findChild<QPlainTextEdit*>("textEditor")->toPlainText(), "");
    sheet.findChild<QPushButton*>("stageButton")->click();
  }
  EXPECT_EQ(saved, std::vector<std::string>{""});
  {
    CellViewerSheet sheet(OrvelValue::text("a"), "c", true, onSave);
    sheet.findChild<QPlainTextEdit*>("textEditor")->setPlainText("edited");
    sheet.findChild<QPushButton*>("closeButton")->click();
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
  }
  {
    CellViewerSheet sheet(OrvelValue::text("a"), "c", true, onSave);
    sheet.show();
    sheet.findChild<QPlainTextEdit*>("textEditor")->setPlainText("edited");
    pressKey(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
  }
  EXPECT_EQ(saved.size(), 1u);
}

TEST_F(CellViewerTest, StageButtonNeedsBothEditableAndCallback) {
  CellViewerSheet editableOnly(OrvelValue::text("a"), "c", true, nullptr);
  EXPECT_NE(editableOnly.findChild<QPlainTextEdit*>("textEditor"), nullptr);
  EXPECT_EQ(editableOnly.findChild<QPushButton*>("stageButton"), nullptr);
  CellViewerSheet callbackOnly(OrvelValue::text("a"), "c", false, [](const std::string&) {});
  EXPECT_EQ(callbackOnly.findChild<QPlainTextEdit*>("textEditor"), nullptr);
  EXPECT_TRUE(callbackOnly.findChild<QPlainTextEdit*>("textView")->isReadOnly());
  EXPECT_EQ(callbackOnly.findChild<QPushButton*>("stageButton"), nullptr);
}
