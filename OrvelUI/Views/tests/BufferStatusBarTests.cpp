/*
 * Checks what BufferStatusBar shows for a result buffer that is running, finished, cancelled or
 * failed, and for the pending edits described by its options. Buffer state arrives either live,
 * through a stream the test feeds, or ready-made from finishedBuffer; edit state arrives through
 * setOptions. The fixture looks up child widgets by object name, so those names are part of what
 * the tests depend on. The bar is never shown on screen, which is why visibility is asked relative
 * to the bar.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>

#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Grids/BufferStatusBar.h"
#include "ViewTestSupport.h"

using namespace orvel;
using namespace orvel::testing;
using namespace std::chrono_literals;

namespace {

class BufferStatusBarTest : public ViewTest {
 protected:
  // Finds hidden children as well as visible ones. EXPECT_NE records a missing widget but does not
  // stop the test, so the pointer can still be null on return.
  template <class W>
  W* part(const BufferStatusBar& bar, const char* name) {
    auto* widget = bar.findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // isVisibleTo tells whether the widget would appear if the bar were shown; isVisible would be
  // false throughout, since no test shows the bar.
  bool shows(const BufferStatusBar& bar, const char* name) { return part<QWidget>(bar, name)->isVisibleTo(&bar); }
  // Fits QLabel parts only; the two error texts are QLineEdit widgets and are read through part
  // directly.
  QString text(const BufferStatusBar& bar, const char* name) { return part<QLabel>(bar, name)->text(); }
};

}  // namespace

TEST_F(BufferStatusBarTest, ElapsedTime) {
  // The unit is chosen before rounding: 999.6 ms is below one second, so it stays in milliseconds
  // and rounds to "1000 ms" rather than "1.00 s". Longer times stay in seconds, with no minutes.
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {250ms, "250 ms"}, {999'600us, "1000 ms"}, {1s, "1.00 s"}, {75'500ms, "75.50 s"}, {0ns, "0 ms"}};
  for (const auto& [duration, expected] : cases) EXPECT_EQ(BufferStatusBar::format(duration), expected);
}

TEST_F(BufferStatusBarTest, RunningShowsOnlyLoading) {
  auto [stream, out] = Stream<ResultEvent>::makeWithContinuation();
  auto buffer = ResultBuffer::make();
  buffer->consume(std::move(stream));
  BufferStatusBar bar(buffer);
  out.yield(ResultEvent::columns({{"a", ""}}));
  out.yield(ResultEvent::rows(intRows(3, 1)));
  // Events reach the buffer asynchronously, so the texts are checked only after the third row has
  // arrived.
  ASSERT_TRUE(pumpUntil([&] { return buffer->rowCount() == 3; }));
  EXPECT_EQ(text(bar, "stateText"), "Loading…");
  EXPECT_TRUE(shows(bar, "loadingIndicator"));
  EXPECT_FALSE(shows(bar, "durationText"));
  EXPECT_FALSE(shows(bar, "productionBadge"));
  out.yield(ResultEvent::complete({4, 1500ms}));
  out.finish();
  // The row count is already 3 and cannot signal the end, so the wait is on the buffer no longer
  // consuming.
  ASSERT_TRUE(pumpUntil([&] { return !buffer->isConsuming(); }));
  EXPECT_EQ(text(bar, "stateText"), "3 rows");  // follows the buffer by itself
  EXPECT_FALSE(shows(bar, "loadingIndicator"));
  // The affected count comes from the completion event's statistics and is independent of the 3
  // rows received.
  EXPECT_EQ(text(bar, "affectedText"), "4 affected");
  EXPECT_EQ(text(bar, "durationText"), "1.50 s");
}

TEST_F(BufferStatusBarTest, OneRowIsOneRow) {
  BufferStatusBar bar(finishedBuffer({{"a", ""}}, {intRows(1, 1)}));
  EXPECT_EQ(text(bar, "stateText"), "1 row");
}

TEST_F(BufferStatusBarTest, FinishedStates) {
  // An empty affected or duration means that the label must be hidden, not that it shows an empty
  // text. Statistics without an affected count hide only that label, while no statistics at all
  // hide both. Cancellation is passed as an error, yet it is reported in the state text with the
  // number of rows kept, and the error field stays hidden.
  struct Case {
    std::optional<QueryStats> stats;
    std::optional<DriverError> error;
    QString state;
    std::optional<QString> affected;
    std::optional<QString> duration;
  };
  const Case cases[] = {
      {QueryStats{std::nullopt, 250ms}, std::nullopt, "3 rows", std::nullopt, "250 ms"},
      {QueryStats{7, 2s}, std::nullopt, "3 rows", "7 affected", "2.00 s"},
      {std::nullopt, std::nullopt, "3 rows", std::nullopt, std::nullopt},
      {std::nullopt, DriverError::cancelled(), "Cancelled — kept 3 received rows", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    BufferStatusBar bar(finishedBuffer({{"a", ""}}, {intRows(3, 1)}, c.stats, c.error));
    EXPECT_EQ(text(bar, "stateText"), c.state);
    EXPECT_EQ(shows(bar, "affectedText"), c.affected.has_value());
    if (c.affected) {
      EXPECT_EQ(text(bar, "affectedText"), *c.affected);
    }
    EXPECT_EQ(shows(bar, "durationText"), c.duration.has_value());
    if (c.duration) {
      EXPECT_EQ(text(bar, "durationText"), *c.duration);
    }
    EXPECT_FALSE(shows(bar, "errorText"));
  }
}

TEST_F(BufferStatusBarTest, FailureShowsOneLineWithTheWholeMessageToCopy) {
  // The message is 408 characters long, too wide for a 500 pixel bar, and its distinct ending
  // would reveal a truncated text or copy.
  std::string longMessage(400, 'e');
  longMessage += " the end";
  auto buffer = finishedBuffer({{"a", ""}}, {}, std::nullopt, DriverError::queryFailed(longMessage));
  BufferStatusBar bar(buffer);
  bar.resize(500, 30);
  // Taken from the buffer's state rather than from longMessage, so the test does not depend on how
  // the error words its message.
  auto expected = QString::fromStdString(buffer->state().message);
  EXPECT_FALSE(shows(bar, "stateText"));
  auto* error = part<QLineEdit>(bar, "errorText");
  EXPECT_TRUE(error->isVisibleTo(&bar));
  EXPECT_EQ(error->text(), expected);
  EXPECT_EQ(error->toolTip(), expected);
  EXPECT_TRUE(error->isReadOnly());
  auto* copy = part<QToolButton>(bar, "copyErrorButton");
  EXPECT_EQ(copy->toolTip(), "Copy error");
  // A known value is placed first, so that older clipboard content cannot make the check pass.
  QApplication::clipboard()->setText("before");
  copy->click();
  EXPECT_EQ(QApplication::clipboard()->text(), expected);
}

TEST_F(BufferStatusBarTest, PendingGroupAndNotes) {
  BufferStatusBar bar(finishedBuffer({{"a", ""}}, {intRows(1, 1)}));
  int discards = 0;
  int applies = 0;
  BufferStatusBarOptions options;
  options.onDiscard = [&] { ++discards; };
  options.onApply = [&] { ++applies; };
  bar.setOptions(options);
  EXPECT_FALSE(shows(bar, "pendingGroup"));  // 0 pending hides the buttons too

  // The same options object is changed and passed again in full, so the callbacks set above remain
  // in force for the clicks below.
  options.pendingCount = 2;
  options.showsProductionBadge = true;
  options.readOnlyReason = "No primary key";
  options.applyError = "constraint failed";
  bar.setOptions(options);
  EXPECT_TRUE(shows(bar, "productionBadge"));
  EXPECT_EQ(text(bar, "pendingText"), "2 pending");
  EXPECT_TRUE(shows(bar, "discardButton"));
  EXPECT_TRUE(shows(bar, "applyButton"));
  EXPECT_TRUE(shows(bar, "readOnlyNote"));
  EXPECT_EQ(text(bar, "readOnlyText"), "No primary key");
  // The lock is an image, not a glyph the machine's fonts may lack.
  auto labels = part<QWidget>(bar, "readOnlyNote")->findChildren<QLabel*>();
  // Must stop the test here, because first() may not be called on an empty list.
  ASSERT_FALSE(labels.isEmpty());
  EXPECT_FALSE(labels.first()->pixmap().isNull());
  EXPECT_TRUE(labels.first()->text().isEmpty());
  EXPECT_EQ(part<QLineEdit>(bar, "applyErrorText")->text(), "constraint failed");
  part<QToolButton>(bar, "discardButton")->click();
  part<QToolButton>(bar, "applyButton")->click();
  EXPECT_EQ(discards, 1);
  EXPECT_EQ(applies, 1);

  // While applying, the buttons stay in place but are disabled. readOnlyReason is still set, so it
  // is canEdit alone that hides the note.
  options.isApplying = true;
  options.canEdit = true;
  bar.setOptions(options);
  EXPECT_FALSE(part<QToolButton>(bar, "discardButton")->isEnabled());
  EXPECT_FALSE(part<QToolButton>(bar, "applyButton")->isEnabled());
  EXPECT_TRUE(shows(bar, "applyProgress"));
  EXPECT_FALSE(shows(bar, "readOnlyNote"));  // hidden whenever the result can be edited

  // A null callback hides only its own button: without onDiscard, Apply remains. Once both are
  // gone the pending count is still shown, since it depends on the count and not on the callbacks.
  options.isApplying = false;
  options.onDiscard = nullptr;
  bar.setOptions(options);
  EXPECT_FALSE(shows(bar, "discardButton"));
  EXPECT_TRUE(shows(bar, "applyButton"));
  EXPECT_FALSE(shows(bar, "applyProgress"));
  options.onApply = nullptr;
  bar.setOptions(options);
  EXPECT_TRUE(shows(bar, "pendingText"));
  EXPECT_FALSE(shows(bar, "applyButton"));
}

// Discard, Apply and Copy error are icons (the theme's, else the bundled ones), never
// glyphs that the machine's fonts may lack; the error marks are images too.
TEST_F(BufferStatusBarTest, ButtonsShowIconsNotGlyphs) {
  BufferStatusBar bar(finishedBuffer({{"a", ""}}, {intRows(1, 1)}));
  const std::pair<const char*, const char*> cases[] = {
      {"discardButton", "arrow.uturn.backward"}, {"applyButton", "checkmark"}, {"copyErrorButton", "doc.on.doc"}};
  for (const auto& [name, symbolName] : cases) {
    // With no pending edits and no error these buttons have nothing to act on, but they exist from
    // construction and can be examined without setting options.
    auto* button = part<QToolButton>(bar, name);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->text().isEmpty()) << name << ": " << button->text().toStdString();
    EXPECT_FALSE(button->icon().isNull()) << name;
    // A QIcon can be non-null and still have nothing to draw, so a 16 pixel image is requested as
    // well.
    EXPECT_FALSE(button->icon().pixmap(16, 16).isNull()) << name;
    EXPECT_EQ(button->property(symbolProperty).toString(), symbolName) << name;
  }
  // The note's first label is expected to hold the mark, so placing another label before it would
  // break this check.
  auto labels = part<QWidget>(bar, "applyErrorNote")->findChildren<QLabel*>();
  ASSERT_FALSE(labels.isEmpty());
  EXPECT_FALSE(labels.first()->pixmap().isNull());
  EXPECT_TRUE(labels.first()->text().isEmpty());
}
