#pragma once
// Interface texts: the English text is the key of its translation. A number goes in the
// place of "%lld" as a 64-bit integer, a text in the place of "%@".
#include <QString>

namespace orvel {

QString L(const char* key);
QString L(const char* key, long long number);
QString L(const char* key, const QString& text);

}  // namespace orvel
