// The views are real Qt widgets: one QApplication on the offscreen platform for all tests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QLocale>

// Qt WebEngine's own code (the diagram views' engine, not built with the sanitizer) frees
// some of its objects with another size than it allocated them with; that mismatch is
// inside the library, so the check is off for this executable. Every other check stays.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The diagram views' web engine on the offscreen platform: no GPU, and no sandbox (its
  // namespaces are not available to every test runner, root in a container among them).
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  // What a desktop session sets must not change what the tests see: its platform theme
  // (fonts, icons, style), scaling and language.
  for (const char* variable : {"QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                               "QT_FONT_DPI", "QT_AUTO_SCREEN_SCALE_FACTOR"})
    qunsetenv(variable);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // Nor the user's own settings (button labels, rebound shortcuts): the standard settings
  // file lives in a folder of the run's own.
  auto config = std::filesystem::temp_directory_path() / ("orvel-views-config-" + std::to_string(::getpid()));
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(config, ignored);
  return result;
}
