/*
 * Turns each read into one pool job, where success and every exception alike end as a single
 * Answer posted to the owner's event loop.
 */
#include "library/HeaderReader.h"

#include "library/MediaProbe.h"
#include "library/ProbeHelper.h"

#include <QMetaObject>
#include <QThread>

#include <exception>

HeaderReader::HeaderReader(AnswerHandler onAnswer, QObject *parent)
    : QObject(parent)
    , m_onAnswer(std::move(onAnswer))
{
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

HeaderReader::~HeaderReader()
{
    // Emptying the queue first leaves only running jobs to wait for; otherwise the wait would last
    // through every queued read.
    m_pool.clear();
    m_pool.waitForDone();
}

void HeaderReader::read(quint64 ticket, const QString &absolutePath)
{
    m_pool.start([this, ticket, absolutePath] {
        Answer answer;
        answer.ticket = ticket;
        try {
            answer.info = MediaProbe::probe(absolutePath);
        } catch (const ProbeHelper::Unavailable &e) {
            answer.failed = true;
            answer.readerUnavailable = true;
            answer.error = QString::fromStdString(e.what());
        } catch (const std::exception &e) {
            answer.failed = true;
            answer.error = QString::fromStdString(e.what());
        } catch (...) {
            // The error stays empty here, and MediaLibrary puts its own message in its place.
            answer.failed = true;
        }
        // Queued to the reader's thread; the destructor waits for this job, so the reader
        // is still there to take it.
        QMetaObject::invokeMethod(this, [this, answer = std::move(answer)] { m_onAnswer(answer); },
                                  Qt::QueuedConnection);
    });
}

void HeaderReader::dropWaiting()
{
    // A dropped ticket never gets an answer; MediaLibrary recognises late ones by their ticket.
    m_pool.clear();
}
