#pragma once

// Reads media headers (MediaProbe::probe) on worker threads of its own, one per core, and
// hands each answer back on the thread that owns the reader, through a queued call. The
// media library uses it to read ahead while many files are added one after another.
//
// Thread affinity: made, used and destroyed on one thread (the GUI thread); the answers
// arrive there. Destruction drops the reads not started and waits for the running ones
// (each bounded by the probe's deadline). No member throws.

#include "library/MediaInfo.h"

#include <QObject>
#include <QThreadPool>

#include <functional>

class HeaderReader : public QObject
{
public:
    // What a read found: the facts, or the refusal's message when failed; readerUnavailable
    // when the refusal was the helper program's, not the file's (ProbeHelper::Unavailable).
    struct Answer {
        quint64 ticket = 0;
        MediaInfo info;
        bool failed = false;
        bool readerUnavailable = false;
        QString error;
    };
    using AnswerHandler = std::function<void(const Answer &)>;

    explicit HeaderReader(AnswerHandler onAnswer, QObject *parent = nullptr);
    ~HeaderReader() override;

    // Starts reading the header of absolutePath; the answer carries the ticket.
    void read(quint64 ticket, const QString &absolutePath);
    // Drops the reads that have not started; running ones still answer.
    void dropWaiting();
    int threads() const { return m_pool.maxThreadCount(); }

private:
    AnswerHandler m_onAnswer;
    QThreadPool m_pool;
};
