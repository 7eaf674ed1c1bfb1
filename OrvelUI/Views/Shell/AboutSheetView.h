#pragma once
// The About sheet: product name, version and build, the update check, a short
// description and the maker's links. Holds no state; Close (or Return) dismisses it and
// "Check for Updates…" only calls the application's action, leaving the sheet open.
#include <QDialog>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace orvel {

class AboutSheetView : public QDialog {
  Q_OBJECT

 public:
  explicit AboutSheetView(std::function<void()> checkForUpdates, QWidget* parent = nullptr);

  // "1.4.2 (Build 87)" from "CFBundleShortVersionString" and "CFBundleVersion"; "Unknown"
  // without the information, with only one of them, or with a value that is not text.
  static QString versionString(const std::optional<QVariantMap>& info);
  // The application's version information: the QVariantMap the application object holds
  // under the property "bundleInfo", none when it holds none.
  static std::optional<QVariantMap> mainBundleInfo();

  // Opens a link with the desktop's default handler; replaceable for tests.
  std::function<void(const QUrl&)> openURL;

  QLabel* versionLabel() const { return version_; }
  QPushButton* checkForUpdatesButton() const { return checkForUpdates_; }
  QPushButton* closeButton() const { return close_; }

 private:
  QLabel* version_;
  QPushButton* checkForUpdates_;
  QPushButton* close_;
};

}  // namespace orvel
