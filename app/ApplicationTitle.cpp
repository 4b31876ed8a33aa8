/*
 * Derives the program's title from its executable's path, once per run.
 */
#include "ApplicationTitle.h"

#include <QCoreApplication>

QString applicationTitleFromPath(const QString &executablePath)
{
    // Without a '/', lastIndexOf() gives -1 and the whole string is kept.
    QString name = executablePath.mid(executablePath.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);

    // Lower-case by code points, so that a character outside the BMP is never split.
    const QList<uint> codePoints = name.toUcs4();
    QString title;
    for (qsizetype i = 0; i < codePoints.size(); ++i) {
        const char32_t c = i == 0 ? char32_t(codePoints[i]) : QChar::toLower(char32_t(codePoints[i]));
        title += QString::fromUcs4(&c, 1);
    }
    return title;
}

QString applicationTitle()
{
    // Computed on the first call and then kept, so the application object must exist by then.
    static const QString title = applicationTitleFromPath(QCoreApplication::applicationFilePath());
    return title;
}
