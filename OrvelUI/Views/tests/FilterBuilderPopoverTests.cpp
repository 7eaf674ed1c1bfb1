/*
 * Drives the filter popover through its child widgets and checks the condition text it hands back.
 * Tests fill in condition rows with setRow and then apply, clear or press Return; the callback
 * made by record appends each text to applied, so both the content and the number of calls can be
 * compared. Widgets are found by object name, and the rows are looked up again after one is added
 * or removed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "OrvelDriverSQLite/SQLiteDialect.h"
#include "OrvelUI/Views/Grids/FilterBuilderPopover.h"
#include "ViewTestSupport.h"

using namespace orvel;
using namespace orvel::testing;
using Op = FilterBuilder::Operator;

namespace {

// SQL Server's style of quoting, to see that the dialect decides it.
class BracketDialect : public SQLDialect {
 public:
  std::string quoteIdentifier(std::string_view identifier) const override { return "[" + std::string(identifier) + "]"; }
  std::string limitClause(long long n) const override { return "TOP " + std::to_string(n); }
};

// The visible condition rows, in order.
std::vector<QWidget*> rows(const FilterBuilderPopover& popover) {
  // Rows are named condition0, condition1 and so on, and the search stops at the first number
  // without a match. Hidden widgets are passed over, so a row that was taken out but still exists
  // as a child is not counted. isHidden, unlike isVisible, also works while the popover itself has
  // not been shown.
  std::vector<QWidget*> list;
  for (int i = 0;; ++i) {
    QWidget* found = nullptr;
    for (auto* w : popover.findChildren<QWidget*>(QStringLiteral("condition%1").arg(i)))
      if (!w->isHidden()) found = w;
    if (!found) return list;
    list.push_back(found);
  }
}

void setRow(QWidget* row, int column, Op op, const QString& value) {
  row->findChild<QComboBox*>("column")->setCurrentIndex(column);
  auto* ops = row->findChild<QComboBox*>("operator");
  // Looks the operator up by its stored value, not its label or position. An operator missing from
  // the list gives -1, which leaves the box without a selection.
  ops->setCurrentIndex(ops->findData(static_cast<int>(op)));
  row->findChild<QLineEdit*>("value")->setText(value);
}

class FilterBuilderPopoverTest : public ViewTest {
 protected:
  // Collects the texts of all popovers in one test, in the order they were handed back.
  std::vector<std::string> applied;
  std::function<void(const std::string&)> record() {
    return [this](const std::string& text) { applied.push_back(text); };
  }
};

}  // namespace

TEST_F(FilterBuilderPopoverTest, OperatorLabelsInPickerOrder) {
  FilterBuilderPopover popover({"a"}, std::make_shared<SQLiteDialect>(), record());
  QStringList expected = {"=", "≠", ">", "≥", "<", "≤", "contains", "starts with", "is null", "is not null"};
  auto* ops = rows(popover).front()->findChild<QComboBox*>("operator");
  QStringList shown;
  for (int i = 0; i < ops->count(); ++i) shown << ops->itemText(i);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(popover.width(), 440);
}

TEST_F(FilterBuilderPopoverTest, ApplyHandsBackTheDialectQuotedCondition) {
  struct Case {
    std::shared_ptr<const SQLDialect> dialect;
    std::string expected;
  };
  // The column name has a space and the value an apostrophe, so both need quoting: O'Brien becomes
  // 'O''Brien'. The conditions are joined with AND, and only the quoting of the names differs
  // between the dialects.
  const Case cases[] = {
      {std::make_shared<SQLiteDialect>(), R"("last name" = 'O''Brien' AND "age" >= '30' AND "age" IS NOT NULL)"},
      {std::make_shared<BracketDialect>(), R"([last name] = 'O''Brien' AND [age] >= '30' AND [age] IS NOT NULL)"},
  };
  for (const auto& c : cases) {
    // Without this the second dialect would be compared with the texts of both rounds.
    applied.clear();
    FilterBuilderPopover popover({"last name", "age"}, c.dialect, record());
    popover.show();
    setRow(rows(popover)[0], 0, Op::equals, "O'Brien");
    popover.findChild<QToolButton*>("addCondition")->click();
    popover.findChild<QToolButton*>("addCondition")->click();
    auto shown = rows(popover);
    ASSERT_EQ(shown.size(), 3u);
    setRow(shown[1], 1, Op::greaterOrEqual, "30");
    setRow(shown[2], 1, Op::isNotNull, "ignored");  // the hidden value keeps its text and is unused
    EXPECT_TRUE(shown[2]->findChild<QLineEdit*>("value")->isHidden());
    EXPECT_EQ(popover.conditions()[2].value, "ignored");
    popover.findChild<QPushButton*>("applyFilter")->click();
    // Exactly one text is expected, so a click that applied twice would fail.
    EXPECT_EQ(applied, std::vector<std::string>{c.expected});
    EXPECT_FALSE(popover.isVisible());
  }
}

TEST_F(FilterBuilderPopoverTest, RowsThatRenderToNothingDropOut) {
  FilterBuilderPopover empty({}, std::make_shared<SQLiteDialect>(), record());
  EXPECT_EQ(empty.conditions().front().column, "");
  EXPECT_EQ(rows(empty).front()->findChild<QComboBox*>("column")->count(), 0);
  // Without columns the condition has no column name and renders to nothing, but the callback
  // still runs, with an empty text.
  empty.applyFilter();
  FilterBuilderPopover noValue({"a"}, std::make_shared<SQLiteDialect>(), record());
  noValue.applyFilter();  // equals with an empty value
  FilterBuilderPopover contains({"a"}, std::make_shared<SQLiteDialect>(), record());
  setRow(rows(contains)[0], 0, Op::contains, "50%");
  contains.applyFilter();
  // The value's % is matched literally.
  EXPECT_EQ(applied, (std::vector<std::string>{"", "", R"("a" LIKE '%50!%%' ESCAPE '!')"}));
}

TEST_F(FilterBuilderPopoverTest, AddAndRemoveRows) {
  FilterBuilderPopover popover({"a", "b", "c"}, std::make_shared<SQLiteDialect>(), record());
  auto removeEnabled = [&] {
    std::vector<bool> list;
    for (auto* row : rows(popover)) list.push_back(row->findChild<QToolButton*>("remove")->isEnabled());
    return list;
  };
  // A lone row cannot be removed, so at least one condition row stays.
  EXPECT_EQ(removeEnabled(), std::vector<bool>{false});
  popover.addCondition();
  popover.addCondition();
  EXPECT_EQ(removeEnabled(), (std::vector<bool>{true, true, true}));
  auto shown = rows(popover);
  setRow(shown[0], 0, Op::equals, "1");
  setRow(shown[1], 1, Op::equals, "2");
  setRow(shown[2], 2, Op::equals, "3");
  // Removes the middle row, so the third one has to move up and keep its own column and value.
  shown[1]->findChild<QToolButton*>("remove")->click();
  ASSERT_EQ(popover.conditions().size(), 2u);
  EXPECT_EQ(popover.conditions()[0].column, "a");
  EXPECT_EQ(popover.conditions()[1].column, "c");
  // Fetched again because the row widgets changed; the last row is now found as condition1.
  auto left = rows(popover);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[1]->findChild<QLineEdit*>("value")->text(), "3");
  EXPECT_EQ(left[1]->findChild<QComboBox*>("column")->currentText(), "c");
}

TEST_F(FilterBuilderPopoverTest, ReturnAppliesAndClearHandsBackEmptyText) {
  {
    FilterBuilderPopover popover({"a"}, std::make_shared<SQLiteDialect>(), record());
    popover.show();
    setRow(rows(popover)[0], 0, Op::less, "5");
    // Return in the value field does the same as the apply button: it hands back the text and
    // closes the popover.
    pressKey(rows(popover)[0]->findChild<QLineEdit*>("value"), Qt::Key_Return);
    EXPECT_FALSE(popover.isVisible());
  }
  {
    FilterBuilderPopover popover({"a"}, std::make_shared<SQLiteDialect>(), record());
    popover.show();
    setRow(rows(popover)[0], 0, Op::less, "5");
    // Clear ignores the condition that was filled in, hands back an empty text and closes the
    // popover.
    popover.findChild<QPushButton*>("clearFilter")->click();
    EXPECT_FALSE(popover.isVisible());
  }
  EXPECT_EQ(applied, (std::vector<std::string>{R"("a" < '5')", ""}));
  // A fresh popover starts from one fresh row again.
  FilterBuilderPopover again({"a"}, std::make_shared<SQLiteDialect>(), record());
  ASSERT_EQ(again.conditions().size(), 1u);
  EXPECT_EQ(again.conditions().front().value, "");
  EXPECT_EQ(again.conditions().front().op, Op::equals);
}
