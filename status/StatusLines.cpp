/*
 * Builds the status bar and caption texts from values passed in, keeping nothing between calls.
 */
#include "StatusLines.h"

#include "text/StateNames.h"
#include "text/TextFormat.h"

QString playStateLine(int state)
{
    return QStringLiteral("PlayState is ") + stateName(PlayStateNames, state);
}

QString openStateLine(int state)
{
    return QStringLiteral("OpenState is ") + stateName(OpenStateNames, state);
}

QString positionLine(const QString &positionText, double position, const QString &durationText,
                     double duration)
{
    // Only the text is replaced; the seconds beside it still come from position as given.
    const QString shownPosition = positionText.isEmpty() ? QStringLiteral("00:00") : positionText;
    return Format(QStringLiteral("%s(%f秒) / %s(%f秒)"),
                  {shownPosition, position, durationText, duration});
}

QString mediaCaption(const QString &title, const QString &mediaName)
{
    // Joined first, so title and name are both converted.
    return toSystemText(title + QStringLiteral(" : ") + mediaName);
}
