#pragma once

// Screenshots of the open file: PNG files in the user's pictures folder (a folder "saisei"
// in it), named by the media's title and the moment of the film. The engine writes each file
// in the background and tells when it is done; saved() or failed() pass that on.
//
// Thread affinity: GUI thread. take() throws PlayerError when it cannot ask (no folder).

#include <QHash>
#include <QObject>
#include <QString>

class PlaybackEngine;

class Screenshots : public QObject
{
    Q_OBJECT

public:
    explicit Screenshots(PlaybackEngine &engine, QObject *parent = nullptr);

    // Asks the engine for the picture shown at position (with the subtitles drawn in, or
    // the video alone) as a new file; returns its path.
    QString take(const QString &title, double position, bool withSubtitles);

    // Where they go: $XDG_PICTURES_DIR/saisei, else ~/Pictures/saisei.
    static QString folder();
    // "題名 00-01-23.456.png": the title made safe as one name of a file, cut to a length
    // every file system takes.
    static QString fileName(const QString &title, double position);

    // The engine's answers to its requests; true when the request was a screenshot's.
    bool onCommandDone(quint64 request);
    bool onCommandFailed(quint64 request, int error);

Q_SIGNALS:
    void saved(const QString &path);
    void failed(const QString &text);

private:
    PlaybackEngine &m_engine;
    QHash<quint64, QString> m_pending; // request -> file
};
