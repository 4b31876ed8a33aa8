#pragma once

// The pictures the seek bar shows above the pointer: the keyframe nearest before the moment
// hovered, made in the thumbnail helper (library/ThumbnailHelper.h) on a thread of their own,
// so the window never waits for one. Only the latest moment asked for is made; what was made
// is kept for the file, within a bound, and a moment that falls between a keyframe and a
// moment already asked for is answered by that keyframe's picture at once.
//
// Thread affinity: GUI thread (the worker is internal). ready() is emitted on the GUI thread.

#include <QImage>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

class SeekThumbnails : public QObject
{
    Q_OBJECT

public:
    static constexpr int Size = 240; // the longer side of a picture

    explicit SeekThumbnails(QObject *parent = nullptr);
    ~SeekThumbnails() override;

    // The video file the seek bar stands for; empty for none (audio, nothing open). What was
    // kept for another file goes.
    void setFile(const QString &absolutePath);
    bool hasFile() const { return !m_file.isEmpty(); }

    // The picture for the moment, if one is kept; else nothing, and it is made: ready() follows.
    std::optional<QImage> picture(double seconds);

Q_SIGNALS:
    void ready(double seconds, const QImage &image);
    // setFile() took a film: pictures may be asked for from now on.
    void filmSet();

private:
    struct Kept {
        double asked = 0; // the moment it was made for
        double at = 0;    // the keyframe's moment
        QImage image;
    };
    struct Job {
        quint64 generation = 0;
        QString file;
        double seconds = 0;
    };

    void work();
    void delivered(quint64 generation, double seconds, double at, const QImage &image);
    std::optional<QImage> kept(double seconds);

    QString m_file;
    quint64 m_generation = 0; // a new file starts a new one: older answers are dropped
    std::list<Kept> m_kept;   // most recently used first
    qint64 m_keptBytes = 0;
    double m_askedLast = -1;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_pending;
    bool m_stop = false;
    std::thread m_worker;
};
