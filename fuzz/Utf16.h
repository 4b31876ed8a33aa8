#pragma once

// What the fuzz targets check of every text they get back.

#include <QString>

// Every surrogate is paired: the text can be shown, stored and encoded as it is.
inline bool wellFormed(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
    }
    return true;
}

// C0 and C1 control characters, DEL included.
inline bool isControl(QChar c)
{
    return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
}

// Fit for the screen: well-formed, and no control character.
inline bool showable(const QString &text)
{
    for (QChar c : text) {
        if (isControl(c))
            return false;
    }
    return wellFormed(text);
}
