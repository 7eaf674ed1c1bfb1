/*
 * Looks texts up in a single translation context and fills the placeholders afterwards, so a
 * translation may move them.
 */
#include "OrvelUI/Views/Common/Localized.h"

#include <QCoreApplication>

namespace orvel {

QString L(const char* key) { return QCoreApplication::translate("DizuvAD", key); }

QString L(const char* key, long long number) {
  return L(key).replace(QStringLiteral("%lld"), QString::number(number));
}

QString L(const char* key, const QString& text) { return L(key).replace(QStringLiteral("%@"), text); }

// Only 1 takes `one`; 0 turns "%lld rows" into "0 rows".
QString L(const char* one, const char* many, long long number) { return number == 1 ? L(one) : L(many, number); }

}  // namespace orvel
