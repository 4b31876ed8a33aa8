#pragma once

// The text the library search compares: hiragana and katakana, full and half width, and case
// are all alike in it. Both what is stored and what the user types go through fold(), so a
// plain substring test then finds "ｶﾀｶﾅ" in "かたかな" and "ABC" in "ａｂｃ".
//
// Plain functions of their arguments; any thread.

#include <QString>
#include <QStringList>

namespace SearchText {

// Compatibility-composed (NFKC: half-width kana and full-width letters become the ordinary
// ones, a separate voiced mark joins its kana), case-folded, and katakana as hiragana.
QString fold(const QString &text);

// The words of what the user typed, each folded; Japanese is written without spaces, so a
// word is whatever lies between spaces (an ideographic space included), and every word must
// be found for a record to match. Empty for a query of spaces only.
QStringList words(const QString &query);

} // namespace SearchText
