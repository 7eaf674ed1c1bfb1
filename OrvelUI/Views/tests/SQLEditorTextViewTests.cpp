// The SQL text view on the offscreen platform: run keys, request counters, completion
// popup, colouring; and the completion popup on its own.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QScreen>
#include <QKeyEvent>
#include <QTextBlock>

#include "OrvelUI/Views/Editor/CompletionListView.h"
#include "OrvelUI/Views/Editor/CompletionPopupController.h"
#include "OrvelUI/Views/Editor/CompletionListView.h"
#include <QScrollBar>
#include "OrvelUI/Views/Editor/RunnableTextView.h"
#include "OrvelUI/Views/Editor/SQLEditorHighlighter.h"
#include "OrvelUI/Views/Editor/SQLEditorTextView.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"
#include "ViewTestSupport.h"

namespace orvel::testing {
namespace {

void press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, text);
  QApplication::sendEvent(widget, &override);
  QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(widget, &down);
  QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(widget, &up);
}

void type(QWidget* widget, const QString& text) {
  for (QChar c : text) press(widget, c.toUpper().unicode(), Qt::NoModifier, QString(c));
}

class SQLEditorTextViewTest : public ViewTest {
 protected:
  // An editor bound to `text`, with every callback recorded.
  std::unique_ptr<SQLEditorTextView> makeEditor(std::u16string initial) {
    text = std::move(initial);
    auto view = std::make_unique<SQLEditorTextView>(options());
    view->resize(500, 300);
    view->show();
    view->textView()->setFocus();
    return view;
  }
  SQLEditorTextViewOptions options() {
    SQLEditorTextViewOptions o;
    o.text = text;
    o.setText = [this](const std::u16string& t) { text = t; };
    o.onCursorMove = [this](std::size_t location) { caret = location; };
    o.onSelectionChange = [this](TextRange range) { selection = range; };
    o.onRunCurrent = [this](std::optional<TextRange> range) { runs.push_back(range ? "current:" + std::to_string(range->location) + "+" + std::to_string(range->length) : "current"); };
    o.onRunAll = [this] { runs.push_back("all"); };
    o.formatRequestID = formatID;
    o.commentToggleRequestID = commentID;
    o.completionItems = [this](const std::u16string&, std::size_t) { return items; };
    return o;
  }
  void select(SQLEditorTextView& view, int start, int end) {
    auto cursor = view.textView()->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    view.textView()->setTextCursor(cursor);
  }
  std::u16string text;
  std::size_t caret = 0;
  TextRange selection;
  std::vector<std::string> runs;
  int formatID = 0;
  int commentID = 0;
  std::vector<CompletionItem> items;
};

// The editor's text is fixed pitch on any machine (the chosen family, not whatever
// "monospace" resolves to), so columns of SQL line up.
TEST_F(SQLEditorTextViewTest, TypesInAFixedPitchFont) {
  auto view = makeEditor(u"select 1");
  QFontInfo resolved(view->textView()->font());
  EXPECT_TRUE(resolved.fixedPitch()) << resolved.family().toStdString();
  EXPECT_EQ(resolved.family(), QFontInfo(OrvelTheme::Typeface::fixedPitch()).family());
}

TEST_F(SQLEditorTextViewTest, RunKeysReportTheSelectionOrNone) {
  auto view = makeEditor(u"SELECT 1; SELECT 2");
  auto* editor = view->textView();
  press(editor, Qt::Key_Return, Qt::ControlModifier);
  select(*view, 10, 18);
  EXPECT_EQ(selection, (TextRange{10, 8}));
  EXPECT_EQ(caret, 10u);
  press(editor, Qt::Key_Return, Qt::ControlModifier);
  press(editor, Qt::Key_R, Qt::ControlModifier);
  press(editor, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  press(editor, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);  // not the editor's
  EXPECT_EQ(runs, (std::vector<std::string>{"current", "current:10+8", "current:10+8", "all"}));
  EXPECT_EQ(text, u"SELECT 1; SELECT 2");  // no key went into the text
}

TEST_F(SQLEditorTextViewTest, RequestCountersFormatAndToggleCommentsOnce) {
  formatID = 3;
  commentID = 5;
  auto view = makeEditor(u"select a,b from t");
  EXPECT_EQ(view->textView()->toPlainText(), "select a,b from t");  // earlier requests are not replayed
  commentID = 6;
  view->setOptions(options());
  EXPECT_EQ(text, u"-- select a,b from t");
  view->setOptions(options());
  EXPECT_EQ(text, u"-- select a,b from t");
  commentID = 7;
  view->setOptions(options());
  EXPECT_EQ(text, u"select a,b from t");
  formatID = 4;
  view->setOptions(options());
  EXPECT_NE(text.find(u"SELECT"), std::u16string::npos);
  EXPECT_EQ(view->textView()->toPlainText().toStdU16String(), text);
  view->textView()->undo();  // the format was one undoable step
  EXPECT_EQ(view->textView()->toPlainText(), "select a,b from t");
}

// A selection below a DELIMITER line is read with the delimiter set there: formatting a
// routine's text on its own used to take its "$$" for a dollar quote and join the lines
// after it into one string.
TEST_F(SQLEditorTextViewTest, FormattingASelectionReadsItWithTheDelimiterInEffect) {
  const std::u16string before = u"DELIMITER $$\n";
  const std::u16string routine = u"create procedure p() begin select 1; end$$\nselect 2$$";
  const std::u16string after = u"\nDELIMITER ;\nselect 3;";
  auto view = makeEditor(before + routine + after);
  select(*view, static_cast<int>(before.size()), static_cast<int>(before.size() + routine.size()));
  formatID = 1;
  view->setOptions(options());
  const std::u16string formatted = u"CREATE procedure p() begin\nSELECT 1; end$$\nSELECT 2$$";
  EXPECT_EQ(text, before + formatted + after);
  const auto cursor = view->textView()->textCursor();  // the formatted text stays selected
  EXPECT_EQ(cursor.selectionStart(), static_cast<int>(before.size()));
  EXPECT_EQ(cursor.selectionEnd(), static_cast<int>(before.size() + formatted.size()));

  // After "DELIMITER ;" the selection reads as plain SQL again.
  const int third = static_cast<int>(text.size() - 9);
  select(*view, third, static_cast<int>(text.size()));
  formatID = 2;
  view->setOptions(options());
  EXPECT_EQ(text, before + formatted + u"\nDELIMITER ;\nSELECT 3;");
}

TEST_F(SQLEditorTextViewTest, AnOwnerReplacementKeepsTheCaretWithinTheText) {
  auto view = makeEditor(u"SELECT 12345");
  select(*view, 10, 10);
  text = u"SELECT";
  view->setOptions(options());
  EXPECT_EQ(view->textView()->textCursor().position(), 6);
  EXPECT_FALSE(view->textView()->textCursor().hasSelection());
}

TEST_F(SQLEditorTextViewTest, TypingOpensTheCompletionListAndReturnAcceptsIt) {
  items = {{"users", "\"users\"", "tablecells", "table"}, {"user_roles", "user_roles", "tablecells", "table"}};
  auto view = makeEditor(u"SELECT * FROM ");
  auto* editor = view->textView();
  editor->moveCursor(QTextCursor::End);
  type(editor, "u");
  EXPECT_FALSE(view->popup()->isVisible());  // one letter is not enough
  type(editor, "s");
  ASSERT_TRUE(view->popup()->isVisible());
  EXPECT_EQ(view->popup()->model().query(), "us");
  press(editor, Qt::Key_Down);
  EXPECT_EQ(view->popup()->model().selectedIndex(), 1);
  press(editor, Qt::Key_Up);
  press(editor, Qt::Key_Return);
  EXPECT_FALSE(view->popup()->isVisible());
  EXPECT_EQ(text, u"SELECT * FROM \"users\"");
  editor->undo();
  EXPECT_EQ(editor->toPlainText(), "SELECT * FROM us");

  press(editor, Qt::Key_Space, Qt::ControlModifier);  // asked for: shown even for a short token
  EXPECT_TRUE(view->popup()->isVisible());
  press(editor, Qt::Key_Escape);
  EXPECT_FALSE(view->popup()->isVisible());
  EXPECT_EQ(editor->toPlainText(), "SELECT * FROM us");
  type(editor, ".");
  EXPECT_TRUE(view->popup()->isVisible());  // after a dot at once
  press(editor, Qt::Key_Backspace);
  EXPECT_FALSE(view->popup()->isVisible());
  items.clear();
  press(editor, Qt::Key_Return);  // nothing to accept: a line break
  EXPECT_EQ(text, u"SELECT * FROM us\n");
}

// A user who types a statement and runs it at once finds the list still open from the
// last word: the run key runs, and neither accepts an item nor waits for the list.
TEST_F(SQLEditorTextViewTest, RunKeysRunWhileTheCompletionListIsOpen) {
  items = {{"NULLIF", "NULLIF", "function", "built-in"}};
  auto view = makeEditor(u"SELECT * FROM t WHERE a IS ");
  auto* editor = view->textView();
  editor->moveCursor(QTextCursor::End);
  type(editor, "nul");
  ASSERT_TRUE(view->popup()->isVisible());
  press(editor, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(runs, (std::vector<std::string>{"current"}));
  EXPECT_FALSE(view->popup()->isVisible());
  EXPECT_EQ(text, u"SELECT * FROM t WHERE a IS nul");
  type(editor, "l");
  ASSERT_TRUE(view->popup()->isVisible());
  press(editor, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  press(editor, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(runs, (std::vector<std::string>{"current", "all", "current"}));
  EXPECT_EQ(text, u"SELECT * FROM t WHERE a IS null");
}

TEST_F(SQLEditorTextViewTest, ColoursKeywordsNumbersStringsAndComments) {
  auto view = makeEditor(u"SELECT 42, 'from x' -- it's\nFROM t");
  auto* colors = view->highlighter();
  QColor keyword = colors->colorAt(0), number = colors->colorAt(7), string = colors->colorAt(13),
         comment = colors->colorAt(22), secondKeyword = colors->colorAt(28);
  EXPECT_TRUE(keyword.isValid());
  EXPECT_EQ(keyword, secondKeyword);
  EXPECT_NE(number, keyword);
  EXPECT_NE(string, keyword);  // a keyword inside a string is a string
  EXPECT_NE(comment, string);  // the quote inside the comment is green
  EXPECT_FALSE(colors->colorAt(33).isValid());  // "t" stays plain
  int passes = colors->passCount();
  type(view->textView(), "xyz");
  EXPECT_EQ(colors->passCount(), passes);  // nothing at once
  ASSERT_TRUE(pumpUntil([&] { return colors->passCount() > passes; }));
  EXPECT_EQ(colors->passCount(), passes + 1);  // one pass for the burst
}

TEST_F(ViewTest, CompletionPopupSizesMovesAndAccepts) {
  CompletionPopupController popup;
  std::vector<CompletionItem> accepted;
  popup.onAccept = [&](const CompletionItem& item) { accepted.push_back(item); };
  EXPECT_FALSE(popup.acceptSelected());
  auto item = [](const std::string& name) { return CompletionItem{name, name, "tablecells", ""}; };
  popup.show({item("a"), item("b"), item("c")}, "", QRect(100, 100, 1, 16));
  EXPECT_EQ(popup.panel()->pos(), QPoint(100, 119));
  // Three rows fit whole: no scroll bar.
  popup.panel()->show();
  QApplication::processEvents();
  EXPECT_FALSE(popup.list()->verticalScrollBar()->isVisible());
  EXPECT_GE(popup.list()->viewport()->height(), 3 * CompletionListView::rowHeight);
  // A long name widens the list rather than being cut.
  const std::string longName = "customer_order_line_items_archive_2024_by_region";
  popup.show({CompletionItem{longName, longName, "tablecells", "table"}}, "", QRect(0, 0, 1, 1));
  QApplication::processEvents();
  EXPECT_GE(popup.list()->viewport()->width(),
            CompletionRowDelegate::rowWidth(QString::fromStdString(longName), "table", popup.list()->font()));
  // One row: as tall as that row and the frame, no empty space below it.
  EXPECT_EQ(popup.panel()->height(), CompletionListView::rowHeight + 10 + 2 * popup.panel()->frameWidth());
  EXPECT_FALSE(popup.list()->verticalScrollBar()->isVisible());
  if (const char* shots = std::getenv("DIZUVAD_SCREENSHOT_DIR"); shots && *shots)
    popup.panel()->grab().save(QString::fromUtf8(shots) + QStringLiteral("/completion.png"));
  popup.show({item("a"), item("b"), item("c")}, "", QRect(100, 100, 1, 16));
  popup.moveSelection(-1);
  EXPECT_EQ(popup.model().selectedIndex(), 0);
  popup.moveSelection(5);
  EXPECT_EQ(popup.model().selectedIndex(), 2);
  std::vector<CompletionItem> many(20, item("x"));
  popup.show(many, "", QRect(0, 0, 1, 1));
  EXPECT_EQ(popup.panel()->height(), 8 * CompletionListView::rowHeight + 10 + 2 * popup.panel()->frameWidth());
  EXPECT_EQ(popup.model().selectedIndex(), 0);
  popup.show({item("a"), item("b"), item("c"), item("d")}, "", QRect(0, 0, 1, 1));
  ASSERT_TRUE(pumpUntil([&] { return popup.list()->visualRect(popup.list()->model()->index(3, 0)).isValid(); }));
  auto rect = popup.list()->visualRect(popup.list()->model()->index(3, 0));
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(rect.center()), QPointF(rect.center()), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(popup.list()->viewport(), &click);
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0].display, "d");
  EXPECT_FALSE(popup.isVisible());
}

// Near the screen's right edge or its foot the list stays within the screen's available
// area, and each row gives its name (its matched letters in bold) and its detail their
// whole width in the fonts the list draws them in.
TEST_F(ViewTest, CompletionPopupStaysOnTheScreenAndShowsItsNamesWhole) {
  CompletionPopupController popup;
  auto* screen = QGuiApplication::primaryScreen();
  ASSERT_TRUE(screen);
  const QRect room = screen->availableGeometry();
  const std::vector<CompletionItem> items{
      {"products_archive_by_region", "products_archive_by_region", "tablecells", "table"},
      {"product_prices", "product_prices", "tablecells", "table"},
      {"price", "price", "cylinder.split.1x2", "numeric(12,2)"},
  };
  const QRect carets[] = {
      QRect(room.right() - 20, room.top() + 100, 1, 16),   // near the right edge
      QRect(room.left() + 10, room.bottom() - 20, 1, 16),  // near the foot
      QRect(room.right() - 5, room.bottom() - 5, 1, 16),   // in the corner
  };
  QFont bold = CompletionRowDelegate::labelFont();
  bold.setBold(true);
  for (const auto& caret : carets) {
    SCOPED_TRACE(caret.topLeft().x());
    popup.show(items, "pr", caret);
    QApplication::processEvents();
    EXPECT_TRUE(room.contains(popup.panel()->frameGeometry()))
        << popup.panel()->frameGeometry().x() << "," << popup.panel()->frameGeometry().y() << " "
        << popup.panel()->frameGeometry().width() << "x" << popup.panel()->frameGeometry().height();
    EXPECT_FALSE(popup.panel()->frameGeometry().intersects(caret)) << "the list covers the text it completes";
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
      const QRect row = popup.list()->visualRect(popup.list()->model()->index(i, 0));
      const auto label = QString::fromStdString(items[i].display), detail = QString::fromStdString(items[i].detail);
      const auto place = CompletionRowDelegate::place(row, label, detail, popup.list()->font());
      EXPECT_GE(place.labelWidth, QFontMetrics(bold).horizontalAdvance(label)) << items[i].display;
      EXPECT_GE(place.detailWidth,
                QFontMetrics(CompletionRowDelegate::detailFont(popup.list()->font())).horizontalAdvance(detail))
          << items[i].display;
      EXPECT_GE(place.detailLeft, place.labelLeft + place.labelWidth) << items[i].display;
    }
  }
}

// What a row draws, in the fonts the list draws it in: its name and its detail (a table's
// name for a column) whole, within the row the list shows, when the list first opens with
// more rows than it shows and after it is narrowed to a few. Widths are fractional: the
// rounded advance of a text can fall short of it, and a detail given that is elided.
TEST_F(ViewTest, CompletionPopupDrawsNamesAndDetailsWholeBeforeAndAfterNarrowing) {
  CompletionPopupController popup;
  auto column = [](const std::string& name, const std::string& table) {
    return CompletionItem{name, name, "cylinder.split.1x2", table};
  };
  auto table = [](const std::string& name) { return CompletionItem{name, name, "tablecells", "table"}; };
  const std::vector<CompletionItem> opened{
      table("auth_group"), table("auth_group_permissions"), table("auth_permission"), table("auth_user"),
      table("auth_user_groups"), table("auth_user_user_permissions"), column("id", "auth_group"),
      column("name", "auth_group"), column("group_id", "auth_group_permissions"),
      column("permission_id", "auth_user_user_permissions"), column("user_id", "auth_user_groups"),
      CompletionItem{"AUTHORIZATION", "AUTHORIZATION", "textformat.abc", "keyword"},
      CompletionItem{"AVG", "AVG", "function", "built-in"}};
  const std::vector<CompletionItem> narrowed{column("id", "auth_group"), column("name", "auth_group"),
                                             table("auth_group_permissions")};
  QFont bold = CompletionRowDelegate::labelFont();
  bold.setBold(true);
  for (const auto* items : {&opened, &narrowed}) {
    SCOPED_TRACE(items->size());
    popup.show(*items, "au", QRect(100, 100, 1, 16));
    QApplication::processEvents();
    auto* list = popup.list();
    const QFont detailFont = CompletionRowDelegate::detailFont(list->font());
    const QRect viewport = list->viewport()->rect();
    for (int i = 0; i < static_cast<int>(items->size()); ++i) {
      const auto index = list->model()->index(i, 0);
      list->scrollTo(index);
      const QRect row = list->visualRect(index);
      const auto label = QString::fromStdString((*items)[i].display);
      const auto detail = QString::fromStdString((*items)[i].detail);
      SCOPED_TRACE(label.toStdString());
      EXPECT_LE(row.right(), viewport.right()) << "the row runs past the list's visible width";
      const auto place = CompletionRowDelegate::place(row, label, detail, list->font());
      EXPECT_GE(place.labelWidth, QFontMetricsF(bold).horizontalAdvance(label));
      EXPECT_GE(place.detailWidth, QFontMetricsF(detailFont).horizontalAdvance(detail));
      // The text the row paints for its detail, as it elides it to its room.
      EXPECT_EQ(QFontMetrics(detailFont).elidedText(detail, Qt::ElideRight, place.detailWidth), detail);
      EXPECT_GE(place.detailLeft, place.labelLeft + place.labelWidth);
      EXPECT_LE(place.detailLeft + place.detailWidth, row.right() + 1);
    }
  }
}

TEST(CompletionRowHighlight, MatchesTheQueryLettersInOrder) {
  using Ranges = std::vector<std::pair<int, int>>;
  EXPECT_EQ(CompletionRowDelegate::highlightedRanges("sel", "SELECT"), (Ranges{{0, 1}, {1, 1}, {2, 1}}));
  EXPECT_EQ(CompletionRowDelegate::highlightedRanges("slt", "SELECT"), (Ranges{{0, 1}, {2, 1}, {5, 1}}));
  EXPECT_TRUE(CompletionRowDelegate::highlightedRanges("xyz", "SELECT").empty());
  EXPECT_TRUE(CompletionRowDelegate::highlightedRanges("", "SELECT").empty());
}

}  // namespace
}  // namespace orvel::testing
