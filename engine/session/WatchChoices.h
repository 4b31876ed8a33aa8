#pragma once

// What a viewer chose while watching a file, kept with the place it was left so that a resume
// brings it back: the audio track, the subtitle track (or none), the delays. Written into the
// library as a short text of its own ("aid=2;sid=no;sub-delay=0.3;audio-delay=-0.1"), read
// back leniently: what cannot be read is left to the file's own start.
//
// Thread affinity: any.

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
};
