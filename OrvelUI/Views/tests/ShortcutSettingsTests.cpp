// The shortcut pane: recording from real key presses, resetting, the menu following at
// once and after a restart, and the local-data reset asked first.
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "OrvelCore/QueryService.h"
#include "OrvelPlatform/Uuid.h"
#include "OrvelUI/Views/Commands/WorkspaceCommands.h"
#include "OrvelUI/Views/Settings/SettingsPanes.h"
#include "OrvelUI/Views/Settings/ShortcutSettingsView.h"
#include "ViewTestSupport.h"

namespace orvel::testing {
namespace {
namespace fs = std::filesystem;

// Tests the shortcut pane, the menus that follow it and the general settings, on a settings file
// of the test's own in the temporary folder. A key press sent to the pane ends up in the user
// defaults, from which a shortcut store and the menus take their bindings, so a test can change a
// binding in one place and check it in another. Events are processed between a change and the
// checks on widgets, so that updates arrive first. The reset of local data is replaced by a
// callback that counts its calls.
class ShortcutSettingsTest : public ViewTest {
 protected:
  void TearDown() override {
    // The pane was built on the defaults object, so it goes before the settings file is removed
    // and the base class tears down.
    pane.reset();
    std::error_code ignored;
    fs::remove(file, ignored);
    ViewTest::TearDown();
  }
  void makePane() {
    // Nothing is deleted here: the callback counts the call and returns the failure text the test
    // has set, or nullopt for a reset that worked.
    pane = std::make_unique<ShortcutSettingsView>(*defaults, [this]() -> std::optional<std::string> {
      ++resets;
      return resetFailure;
    });
    pane->show();
  }
  QString shown(ShortcutAction action) { return pane->shortcutButton(action)->text(); }

  fs::path file = fs::temp_directory_path() / ("orvel-settings-" + Uuid::random().string() + ".json");
  // Members are initialised in the order they are declared, so this has to stay below the path it
  // reads.
  std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(file);
  std::unique_ptr<ShortcutSettingsView> pane;
  int resets = 0;
  std::optional<std::string> resetFailure;
};

TEST_F(ShortcutSettingsTest, RecordsTheNextKeyPressAndResets) {
  makePane();
  // A second object on the same defaults, so it shows what the pane really stored and not just
  // what its buttons say.
  ShortcutStore store(*defaults);
  EXPECT_EQ(shown(ShortcutAction::format), "Ctrl+Shift+F");
  EXPECT_EQ(shown(ShortcutAction::explain), "Ctrl+E");  // Explain is listed with its key
  EXPECT_FALSE(pane->resetButton(ShortcutAction::format)->isEnabled());
  pane->shortcutButton(ShortcutAction::format)->click();
  EXPECT_EQ(shown(ShortcutAction::format), QString::fromUtf8("Press keys\xE2\x80\xA6"));
  QTest::keyClick(pane.get(), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
  QApplication::processEvents();
  EXPECT_FALSE(pane->recordingAction());
  // The stored names differ from Qt's: Control is kept as cmd and Alt as opt. Ctrl+Alt+F becomes f
  // with cmd and opt, and is shown as Ctrl+Alt+F again.
  EXPECT_EQ(store.shortcut(ShortcutAction::format), (StoredShortcut{"f", {"cmd", "opt"}}));
  EXPECT_EQ(shown(ShortcutAction::format), "Ctrl+Alt+F");
  EXPECT_TRUE(pane->resetButton(ShortcutAction::format)->isEnabled());
  EXPECT_EQ(store.revision(), 1);

  // Keys that make no shortcut end the recording and store nothing.
  for (auto [key, modifiers] : {std::pair{Qt::Key_F, Qt::KeyboardModifiers(Qt::NoModifier)},
                                std::pair{Qt::Key_Escape, Qt::KeyboardModifiers(Qt::NoModifier)},
                                std::pair{Qt::Key_Space, Qt::KeyboardModifiers(Qt::ControlModifier)},
                                std::pair{Qt::Key_Return, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
    // The row is clicked anew in each round because the refused key before it ended the recording.
    pane->shortcutButton(ShortcutAction::run)->click();
    QTest::keyClick(pane.get(), key, modifiers);
    QApplication::processEvents();
    EXPECT_FALSE(pane->recordingAction());
  }
  EXPECT_FALSE(store.isCustomized(ShortcutAction::run));
  // Still 1, the count after the one accepted recording: the four refused presses wrote nothing.
  EXPECT_EQ(store.revision(), 1);

  // Clicking another row moves the recording; the same row stops it.
  pane->shortcutButton(ShortcutAction::run)->click();
  pane->shortcutButton(ShortcutAction::history)->click();
  EXPECT_EQ(pane->recordingAction(), ShortcutAction::history);
  EXPECT_EQ(shown(ShortcutAction::run), "Ctrl+R");
  pane->shortcutButton(ShortcutAction::history)->click();
  EXPECT_FALSE(pane->recordingAction());

  pane->resetButton(ShortcutAction::format)->click();
  QApplication::processEvents();
  EXPECT_FALSE(store.isCustomized(ShortcutAction::format));
  store.set({"e", {"cmd"}}, ShortcutAction::run);
  QApplication::processEvents();
  EXPECT_EQ(shown(ShortcutAction::run), "Ctrl+E");  // a change from anywhere shows at once
  pane->findChild<QPushButton*>("resetAllShortcuts")->click();
  QApplication::processEvents();
  EXPECT_EQ(shown(ShortcutAction::run), "Ctrl+R");
  // Resetting all leaves an empty object under the key, not a missing value.
  EXPECT_EQ(*defaults->value(ShortcutStore::storageKey), nlohmann::json::object());
}

TEST_F(ShortcutSettingsTest, KeyPressesBecomeStoredShortcuts) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::optional<StoredShortcut> stored;
  };
  // Meta is stored as ctrl, since cmd already stands for Control, and a shifted question mark
  // keeps both its character and shift. Refused are a letter without modifiers and, even with
  // Control, Tab, F5 and Escape.
  const Case cases[] = {
      {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, StoredShortcut{"a", {"cmd", "shift"}}},
      {Qt::Key_Question, Qt::ControlModifier | Qt::ShiftModifier, StoredShortcut{"?", {"cmd", "shift"}}},
      {Qt::Key_K, Qt::MetaModifier, StoredShortcut{"k", {"ctrl"}}},
      {Qt::Key_Slash, Qt::ControlModifier, StoredShortcut{"/", {"cmd"}}},
      {Qt::Key_K, Qt::NoModifier, std::nullopt},
      {Qt::Key_Tab, Qt::ControlModifier, std::nullopt},
      {Qt::Key_F5, Qt::ControlModifier, std::nullopt},
      {Qt::Key_Escape, Qt::ControlModifier, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortcutSettingsView::recorded(c.key, c.modifiers), c.stored) << c.key;
}

TEST_F(ShortcutSettingsTest, RebindingChangesTheMenuAtOnceAndSurvivesARestart) {
  QMenuBar bar;
  WorkspaceCommands menus(&bar, [] { return std::optional<WorkspaceMenuActions>(); }, {}, *defaults);
  makePane();
  pane->shortcutButton(ShortcutAction::history)->click();
  QTest::keyClick(pane.get(), Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
  QApplication::processEvents();
  EXPECT_EQ(menus.item("History")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
  EXPECT_EQ(menus.item("History")->shortcut().toString(QKeySequence::NativeText), "Ctrl+Shift+U");

  pane.reset();
  defaults = std::make_unique<UserDefaults>(file);  // the next start reads the settings file afresh
  QMenuBar restarted;
  // These menus are built on defaults just read from disk, so the binding can only have come from
  // the file.
  WorkspaceCommands again(&restarted, [] { return std::optional<WorkspaceMenuActions>(); }, {}, *defaults);
  EXPECT_EQ(again.item("History")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
}

TEST_F(ShortcutSettingsTest, ResetLocalDataAsksFirstAndShowsWhatWentWrong) {
  makePane();
  // The click that opens the box returns before it is answered, so the lambda waits until the box
  // is visible. A failed ASSERT_TRUE leaves only the lambda, not the test.
  auto answer = [&](bool reset) {
    QMessageBox* ask = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
      ask = pane->findChild<QMessageBox*>("resetLocalDataConfirm");
      return ask && ask->isVisible();
    }));
    for (auto* b : ask->buttons())
      if (b->text() == (reset ? "Reset & Quit" : "Cancel")) b->click();
    QApplication::processEvents();
  };
  pane->findChild<QPushButton*>("resetLocalData")->click();
  answer(false);
  EXPECT_EQ(resets, 0);
  // The callback hands this text to the pane, which must show it unchanged.
  resetFailure = "Could not delete /x/store.sqlite-wal: Permission denied. Still on disk: /x/store.sqlite-wal.";
  pane->findChild<QPushButton*>("resetLocalData")->click();
  answer(true);
  EXPECT_EQ(resets, 1);
  auto* error = pane->findChild<QLabel*>("resetLocalDataError");
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text().toStdString(), *resetFailure);
}

TEST_F(ShortcutSettingsTest, GeneralPaneSwitchesTheWindowSettings) {
  SettingsPanes panes(*defaults, {});
  EXPECT_EQ(panes.count(), 2);
  auto* warn = panes.findChild<QAbstractButton*>("orvel.warnDataDeletion");
  ASSERT_TRUE(warn && warn->isChecked());
  warn->click();
  // The fallback passed in is the opposite of the expected value, so the check passes only if the
  // click really stored something. The same holds for the button labels below.
  EXPECT_FALSE(defaults->boolValue("orvel.warnDataDeletion", true));
  panes.findChild<QAbstractButton*>("orvel.showButtonLabels")->click();
  EXPECT_TRUE(defaults->boolValue("orvel.showButtonLabels", false));
  // The setting is static and outlives this test, so it is set explicitly at the end.
  QueryService::setConfirmsDataDeletion(false);
}

}  // namespace
}  // namespace orvel::testing
