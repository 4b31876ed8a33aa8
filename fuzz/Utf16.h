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
