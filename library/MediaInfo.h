#pragma once

// What the media library knows of one file: where it is, what it is called, how long it
// lasts, its picture and every tag. A plain value, copied freely between threads.

#include <QList>
#include <QPair>
#include <QString>

struct MediaInfo {
    QString path;       // absolute local path, as the engine is given it
    QString sourceURL;  // the path as it was added
    QString name;       // the title tag, else the file name without its extension
    double duration = 0; // seconds; 0 when unknown
    int width = 0;      // picture size; 0 for audio
    int height = 0;
    bool hasVideo = false;
    bool hasAudio = false;
    // Every tag under its own name, then the technical facts, in a stable order.
    QList<QPair<QString, QString>> attributes;
};

// One record of the library as its search lists it.
struct LibraryEntry {
    QString path; // absolute local path
    QString name;
    QString artist;
    QString album;
    double duration = 0; // seconds; 0 when unknown
};
