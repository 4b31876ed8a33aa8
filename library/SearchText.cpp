#include "library/SearchText.h"

namespace SearchText {

QString fold(const QString &text)
{
    QString folded = text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    for (QChar &c : folded) {
        const char16_t u = c.unicode();
        // ァ..ヶ and the iteration marks ヽヾ sit 0x60 above their hiragana. ヷ..ヺ and ー have
        // none and stay as they are, which is also how they are typed.
        if ((u >= 0x30A1 && u <= 0x30F6) || u == 0x30FD || u == 0x30FE)
            c = QChar(char16_t(u - 0x60));
    }
    return folded;
}

QStringList words(const QString &query)
{
    // NFKC makes the ideographic space an ordinary one; tabs and new lines (a paste) part
    // words too.
    QStringList found;
    QString word;
    for (const QChar c : fold(query)) {
        if (!c.isSpace()) {
            word += c;
        } else if (!word.isEmpty()) {
            found << word;
            word.clear();
        }
    }
    if (!word.isEmpty())
        found << word;
    return found;
}

} // namespace SearchText
