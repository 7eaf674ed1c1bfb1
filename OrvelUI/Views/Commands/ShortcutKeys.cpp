/*
 * Converts a stored shortcut into a Qt key sequence and formats sequences for display.
 */
#include "OrvelUI/Views/Commands/ShortcutKeys.h"

#include <QList>

namespace orvel {

QKeySequence keySequence(const StoredShortcut& shortcut) {
  QString key = QString::fromStdString(shortcut.key);
  // A stored shortcut without a key gives an empty sequence, which clears an action's shortcut and
  // which withShortcut() leaves out of the tooltip.
  if (key.isEmpty()) return {};
  // Qt names a printable key by its upper-case character.
  char32_t first = key.toUcs4().value(0);
  QString upper = QString::fromUcs4(&first, 1).toUpper();
  Qt::KeyboardModifiers modifiers;
  if (shortcut.has("cmd")) modifiers |= Qt::ControlModifier;
  if (shortcut.has("shift")) modifiers |= Qt::ShiftModifier;
  if (shortcut.has("opt")) modifiers |= Qt::AltModifier;
  if (shortcut.has("ctrl")) modifiers |= Qt::MetaModifier;
  // Key "n" with "cmd" and "shift" becomes Ctrl+Shift+N; a stored key longer than one character
  // counts by its first alone.
  return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(upper.toUcs4().value(0))));
}

QString nativeText(const QKeySequence& sequence) { return sequence.toString(QKeySequence::NativeText); }

QString withShortcut(const QString& text, const QKeySequence& sequence) {
  if (sequence.isEmpty()) return text;
  return text + QStringLiteral("  (") + nativeText(sequence) + QStringLiteral(")");
}

}  // namespace orvel
