#pragma once

// The engine as the control's parts see it: orders queued without waiting, and the values
// the engine last reported. MpvEngine is the real one; tests script one to drive the parts
// event by event.
//
// Thread affinity: GUI thread only. Failure: an order the engine refuses at once throws
// PlayerError; one it refuses later is answered by a failure event carrying its request.

#include "engine/mpv/EngineProperties.h"
#include "engine/session/Chapters.h"
#include "engine/tracks/MediaTracks.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class PlaybackEngine
{
public:
    virtual ~PlaybackEngine() = default;

    // False once the engine has ended for good; orders then throw.
    virtual bool isRunning() const = 0;

    // Last values the engine reported; "available" is false while the engine has none
    // (for instance the position while nothing is open).
    virtual bool isAvailable(EngineProperty::Id p) const = 0;
    virtual double number(EngineProperty::Id p) const = 0;
    bool flag(EngineProperty::Id p) const { return number(p) != 0; }
    // The tracks of the file the engine holds, as it last reported them; empty without one.
    virtual const MediaTracks &tracks() const = 0;
    // The chapters of the open file in order of time; empty without a file or chapters.
    virtual const QList<Chapter> &chapters() const = 0;

    // What the open file says of itself as it plays, as the engine last reported it and in
    // its bytes (a stream's text need not be UTF-8): its tags by name (a radio's changing
    // title is "icy-title"), and the title the engine would show for it. Empty without a file.
    virtual const QHash<QByteArray, QByteArray> &fileTags() const = 0;
    virtual const QByteArray &mediaTitle() const = 0;
    // Whether an http or https address that is no media (a video site's page) is handed to a
    // resolver (yt-dlp) for the media on it.
    virtual bool resolvesPages() const = 0;

    // Each queues an order and returns its request number, which the engine's answer carries.
    virtual quint64 command(const QStringList &args) = 0;
    virtual quint64 setProperty(const char *name, const QString &value) = 0;
    virtual quint64 setProperty(const char *name, bool value) = 0;
    virtual quint64 setProperty(const char *name, double value) = 0;
};
