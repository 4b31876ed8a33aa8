#pragma once

// Moving between chapters, as users of mpv-based players know it: the next chapter is the
// first that starts after the position; the previous one goes back to the start of the
// chapter being played when it has played for a while, and to the chapter before that when
// it has just begun, so that pressing twice quickly steps back twice.
//
// Plain functions on a list sorted by time; no engine, no thread affinity.

#include <QList>
#include <QString>

#include <optional>

struct Chapter {
    double time = 0; // seconds from the start
    QString title;   // may be empty
};

// Past this many seconds into a chapter, "previous" restarts it.
constexpr double chapterRestartThreshold = 5.0;

// The index of the chapter that holds position, or -1 before the first one.
int chapterAt(const QList<Chapter> &chapters, double position);
// Where "next chapter" goes from position; nothing from the last one.
std::optional<double> nextChapterStart(const QList<Chapter> &chapters, double position);
// Where "previous chapter" goes from position; 0 before the first chapter.
std::optional<double> previousChapterStart(const QList<Chapter> &chapters, double position);
// How the seek bar names a chapter in its hover text: its title, or its number.
QString chapterName(const QList<Chapter> &chapters, int index);
