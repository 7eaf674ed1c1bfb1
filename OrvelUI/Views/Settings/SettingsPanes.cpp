/*
 * Builds a two-tab settings widget whose switches start from the user defaults and write each
 * change straight back, with no save step, then run a callback if they were given one.
 */
#include "OrvelUI/Views/Settings/SettingsPanes.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "OrvelCore/QueryService.h"
#include "OrvelUI/Views/Settings/ShortcutSettingsView.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

namespace {
// These names key the saved choices and also name the check boxes, so changing one loses the saved
// choice.
constexpr const char* warnDataDeletionKey = "orvel.warnDataDeletion";
constexpr const char* showButtonLabelsKey = "orvel.showButtonLabels";

QCheckBox* toggle(UserDefaults& defaults, const char* key, bool fallback, const QString& text, QWidget* parent,
                  std::function<void(bool)> changed = {}) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(QString::fromLatin1(key));
  // Set before the signal is connected, so showing the stored or fallback value writes nothing
  // back and runs no callback.
  box->setChecked(defaults.boolValue(key, fallback));
  // Holds the defaults by reference and the key as a bare pointer, so both must outlive the box.
  QObject::connect(box, &QCheckBox::toggled, parent, [&defaults, key, changed](bool on) {
    defaults.set(key, on);
    if (changed) changed(on);
  });
  return box;
}
}  // namespace

SettingsPanes::SettingsPanes(UserDefaults& defaults, std::function<std::optional<std::string>()> resetLocalData,
                             QWidget* parent)
    : QTabWidget(parent) {
  setObjectName("settingsPanes");
  auto* general = new QWidget(this);
  auto* layout = new QVBoxLayout(general);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->addWidget(toggle(defaults, warnDataDeletionKey, true, L("Warn Before Deleting Data"), general,
                           [](bool on) { QueryService::setConfirmsDataDeletion(on); }));
  layout->addWidget(toggle(defaults, showButtonLabelsKey, false, L("Show Button Labels"), general));
  layout->addStretch();
  addTab(general, L("General"));
  shortcuts_ = new ShortcutSettingsView(defaults, std::move(resetLocalData), this);
  addTab(shortcuts_, L("Keyboard Shortcuts"));
}

void SettingsPanes::showShortcuts() { setCurrentWidget(shortcuts_); }

}  // namespace orvel
