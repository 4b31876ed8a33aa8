#pragma once

// The texts of the status bar and the caption, apart from the window so that they can be
// checked on their own.

#include <QString>

// "PlayState is <name>" and "OpenState is <name>" for the control's state numbers.
QString playStateLine(int state);
QString openStateLine(int state);

// Panel 1: "<position>(<seconds>秒) / <duration>(<seconds>秒)". An empty position text
// stands for the very start and is written "00:00"; an empty duration text stays empty.
QString positionLine(const QString &positionText, double position, const QString &durationText,
                     double duration);

// The window caption for a media item: "<title> : <name>".
QString mediaCaption(const QString &title, const QString &mediaName);
