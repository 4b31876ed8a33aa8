#pragma once

// What a viewer chose while watching a file, kept with the place it was left so that a resume
// brings it back: the audio track, the subtitle track (or none), the delays. Written into the
// library as a short text of its own ("aid=2;sid=no;sub-delay=0.3;audio-delay=-0.1"), read
// back leniently: what cannot be read is left to the file's own start.
//
// Thread affinity: any.

#include "engine/tracks/MediaTracks.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

struct WatchChoices {
    std::optional<qint64> audio;
    // Kept: a track, or none (off). Not kept: the start's own choice.
    std::optional<std::optional<qint64>> subtitle;
    double subtitleDelay = 0;
    double audioDelay = 0;

    QString toText() const;
    static WatchChoices fromText(const QString &text);

    // The choices as the open file's tracks and the delays stand: a subtitle choice (a track or
    // none) only for a file that has subtitles.
    static WatchChoices current(const MediaTracks &tracks, double subtitleDelay, double audioDelay);

    // The start's track changes for a file (name, value, as the engine's track chooser takes
    // them), with these kept tracks in place of the start's own where the file still has them:
    // a kept track the file no longer has (a subtitle file gone) leaves the start's choice.
    void applyTo(QList<QPair<QByteArray, QString>> &changes, const MediaTracks &tracks) const;
};
