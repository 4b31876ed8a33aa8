#include "ApplicationEvents.h"

#include <QAbstractEventDispatcher>
#include <QThread>

TApplicationEvents::TApplicationEvents(QObject *parent)
    : QObject(parent)
{
    // The dispatcher of the thread that makes the component: the GUI thread.
    if (auto *dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &TApplicationEvents::aboutToBlock, Qt::DirectConnection);
}

void TApplicationEvents::aboutToBlock()
{
    // Qt signals aboutToBlock from nested loops too; only the application's own loop counts.
    if (QThread::currentThread()->loopLevel() != 1 || m_raising || !OnIdle)
        return;
    m_raising = true;
    bool Done = true;
    OnIdle(this, Done);
    m_raising = false;
    if (!Done) {
        if (auto *dispatcher = QAbstractEventDispatcher::instance(thread()))
            dispatcher->wakeUp();
    }
}
