/*
 * Checks the prompt wording, the shortening of long statements, and the answers that confirm()
 * returns from real modal dialogs. confirm() does not return until its dialog is answered, so a
 * test first queues a reaction with whenModal and then makes the call. The dialog tests share a
 * fixture that installs the main loop around them, while the text tests call static functions and
 * need none.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "OrvelPlatform/MainActor.h"
#include "OrvelUI/Views/Common/AlertDangerConfirmer.h"

using namespace orvel;
using R = DangerReason::Kind;

TEST(AlertDangerConfirmer, Texts) {
  struct Case {
    DangerReason reason;
    const char* text;
  };
  const Case cases[] = {
      {DangerReason::deleteBatch(3), "This run contains 3 data-deleting statement(s). Run them all?"},
      {{R::updateWithoutWhere}, "UPDATE without WHERE \xE2\x80\x94 every row will be modified."},
      {{R::deleteWithoutWhere}, "DELETE without WHERE \xE2\x80\x94 every row will be deleted."},
      {{R::writeOnProduction}, "Write statement on a PRODUCTION connection."},
      {{R::dropOnProduction}, "DROP on a PRODUCTION connection."},
      {{R::truncateOnProduction}, "TRUNCATE on a PRODUCTION connection."},
      {{R::deleteData}, "This DELETE will remove data."},
      {{R::dropObject}, "DROP removes the object and its data."},
      {{R::truncateTable}, "TRUNCATE removes every row in the table."},
  };
  for (const auto& c : cases) EXPECT_EQ(AlertDangerConfirmer::message(c.reason), c.text);
  // The escapes are the UTF-8 bytes of curly quotes. A hex escape swallows following hex digits,
  // so a name starting with a to f would need the literal split after \x9C; "orders" does not.
  EXPECT_EQ(AlertDangerConfirmer::typedPrompt("orders", "DROP TABLE orders"),
            "Type \xE2\x80\x9Corders\xE2\x80\x9D to confirm.\n\nDROP TABLE orders");
}

TEST(AlertDangerConfirmer, ShortensByUserPerceivedCharacters) {
  // 400 characters is the longest text left alone; the 401st is replaced by an ellipsis.
  std::string exactly(400, 'x');
  EXPECT_EQ(AlertDangerConfirmer::shortened(exactly), exactly);
  EXPECT_EQ(AlertDangerConfirmer::shortened(exactly + "y"), exactly + "\xE2\x80\xA6");
  // 401 family emoji: each is one character of several code points.
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  std::string many;
  for (int i = 0; i < 401; ++i) many += family;
  auto cut = AlertDangerConfirmer::shortened(many);
  // One family takes 18 bytes, so the result is 400 * 18 + 3 = 7203 bytes, the 3 being the UTF-8
  // ellipsis. Cutting by bytes or code points would split an emoji and miss this size.
  EXPECT_EQ(cut.size(), family.size() * 400 + 3);
}

namespace {
// The confirmer moves to the main actor; the test's own thread is that main actor.
class AlertTest : public ::testing::Test {
 protected:
  void SetUp() override { loop = TestMainLoop::install(); }
  void TearDown() override { MainActor::uninstall(); }
  std::shared_ptr<TestMainLoop> loop;
};

// Acts on the modal dialog once it is shown.
void whenModal(std::function<void(QWidget*)> act) {
  // The zero timer fires only when an event loop runs, which is the dialog's own once confirm()
  // has opened it. Until a modal widget exists the function queues itself again.
  QTimer::singleShot(0, [act] {
    if (auto* w = QApplication::activeModalWidget()) {
      act(w);
      return;
    }
    whenModal(act);
  });
}
QPushButton* button(QWidget* w, const QString& text) {
  for (auto* b : w->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}
}  // namespace

TEST_F(AlertTest, PlainConfirmationRunsOrCancels) {
  for (const char* choice : {"Run Statement", "Cancel"}) {
    whenModal([choice](QWidget* w) {
      EXPECT_TRUE(qobject_cast<QMessageBox*>(w));
      button(w, choice)->click();
    });
    bool answer = AlertDangerConfirmer().confirm(DangerLevel::confirm({R::deleteData}), "DELETE FROM t WHERE a = 1");
    EXPECT_EQ(answer, std::string(choice) == "Run Statement");
  }
}

TEST_F(AlertTest, TypedConfirmationAsksAgainUntilTheNameIsExact) {
  int shown = 0;
  // A named std::function lets the lambda queue itself again; the references stay valid because
  // confirm() returns within this scope.
  std::function<void(QWidget*)> answer = [&](QWidget* w) {
    ++shown;
    EXPECT_TRUE(w->findChild<QLabel*>("criticalIcon"));
    auto* field = w->findChild<QLineEdit*>("objectName");
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->text().isEmpty());  // a wrong name was cleared
    EXPECT_EQ(field->placeholderText(), "Orders");
    field->setText(shown == 1 ? "orders" : "Orders");  // wrong case first, then exact
    // Queued on the first round only: a reaction left over after the exact name would answer the
    // Cancel dialog opened further down.
    if (shown == 1) whenModal(answer);
    button(w, "Run Statement")->click();
  };
  whenModal(answer);
  EXPECT_TRUE(AlertDangerConfirmer().confirm(DangerLevel::typedConfirm("Orders", {R::dropOnProduction}),
                                             "DROP TABLE Orders"));
  EXPECT_EQ(shown, 2);

  whenModal([](QWidget* w) { button(w, "Cancel")->click(); });
  EXPECT_FALSE(AlertDangerConfirmer().confirm(DangerLevel::typedConfirm("t", {R::truncateOnProduction}), "TRUNCATE t"));
  // No reaction is queued here, because a safe level must return true without opening a dialog.
  EXPECT_TRUE(AlertDangerConfirmer().confirm(DangerLevel::safe(), "SELECT 1"));
}
