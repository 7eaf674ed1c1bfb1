#pragma once
// Interface texts: the English text is the key of its translation. A number goes in the
// place of "%lld" as a 64-bit integer, a text in the place of "%@".
#include <QString>

namespace orvel {

QString L(const char* key);
QString L(const char* key, long long number);
QString L(const char* key, const QString& text);
// A count: the text for one (such as "1 row"), otherwise the key with the number in place
// of "%lld" (such as "%lld rows").
QString L(const char* one, const char* many, long long number);

}  // namespace orvel
