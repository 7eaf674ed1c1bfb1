#pragma once
// A stored shortcut as a Qt key sequence: "cmd" is Control, "opt" Alt, "ctrl" the Meta
// (Super) key and "shift" Shift; the key is the first character of the stored key.
#include <QKeySequence>

#include "OrvelUI/Models/Commands/ShortcutStore.h"

namespace orvel {

QKeySequence keySequence(const StoredShortcut& shortcut);
// The desktop's own form of the shortcut ("Ctrl+Shift+N").
QString nativeText(const QKeySequence& sequence);
// "Run  (Ctrl+R)": a tooltip that names its shortcut in the desktop's form.
QString withShortcut(const QString& text, const QKeySequence& sequence);

}  // namespace orvel
