// Playlist commands of the menu, the click on the control, and the window's queue of adds.
// ListBox1 and the control's current playlist correspond line for entry only because these
// commands change both together (playlist/PlaylistSteps.h): append to the end of both, remove
// the same index from both.
#include "ApplicationTitle.h"
#include "ErrorGuard.h"
#include "Main.h"
#include "player/LocalPath.h"
#include "playlist/AddProgress.h"
#include "playlist/LocalFiles.h"
#include "playlist/PlaylistSteps.h"

#include <QFileDialog>
#include <QListWidget>
#include <QScopeGuard>

#include <algorithm>

void TForm1::N6Click(QObject * /*Sender*/)
{
    if (OpenDialog1->exec() != QDialog::Accepted)
        return;
    addFiles(chosenFiles(*OpenDialog1));
}

void TForm1::addFiles(const QStringList &paths, AfterAdd after)
{
    if (m_closeAsked)
        return;
    m_waitingAdds.append({paths, after});
    if (!m_adding)
        runAdds();
}

void TForm1::addFromOutside(const QStringList &names)
{
    queueFromOutside({localFiles(names, LocalPath::currentDir()), AfterAdd::PlayIfAdded});
}

void TForm1::restoreKeptPlaylist()
{
    const KeptPlaylist kept = player->keptPlaylist();
    if (kept.files.isEmpty())
        return;
    WaitingAdd batch{{}, AfterAdd::Cue, kept.current, kept.position};
    batch.paths = keptFiles(kept.files, &batch.cue);
    queueFromOutside(batch);
}

void TForm1::queueFromOutside(const WaitingAdd &batch)
{
    if (m_closeAsked)
        return;
    m_waitingAdds.append(batch);
    if (m_adding || m_addsScheduled)
        return;
    m_addsScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_addsScheduled = false;
            if (!m_adding)
                runGuarded([this] { runAdds(); });
        },
        Qt::QueuedConnection);
}

void TForm1::runAdds()
{
    m_adding = true;
    const auto done = qScopeGuard([this] { m_adding = false; });
    bool play = false;
    // Files opened from outside play now: the first of the latest such batch that went in.
    PlayerMediaPtr toPlay;
    // The kept item of a kept playlist, when nothing is to play.
    PlayerMediaPtr toCue;
    double cueAt = 0;
    while (!m_waitingAdds.isEmpty() && !m_closeAsked) {
        const WaitingAdd next = m_waitingAdds.takeFirst();
        const QList<PlayerMediaPtr> added = addBatch(next.paths);
        const auto first = std::find_if(added.begin(), added.end(), [](const PlayerMediaPtr &m) { return bool(m); });
        switch (next.after) {
        case AfterAdd::Play:
            play = true;
            break;
        case AfterAdd::PlayIfAdded:
            if (first != added.end()) {
                play = true;
                toPlay = *first;
            }
            break;
        case AfterAdd::Cue:
            if (next.cue >= 0 && next.cue < added.size() && added[next.cue]) {
                toCue = added[next.cue];
                cueAt = next.cueAt;
            }
            break;
        }
    }
    if (m_closeAsked) {
        // The close waited for the file being added; nothing plays for a window that goes.
        m_waitingAdds.clear();
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    if (toPlay) {
        // The user asked for this file, not for whatever was playing before it.
        player->controls()->setCurrentItem(toPlay);
        player->controls()->play();
    } else if (play) {
        player->controls()->play();
    } else if (toCue) {
        cueKeptItem(*player, *ListBox1, toCue, cueAt);
    }
}

bool TForm1::holdClose()
{
    if (player && !m_adding)
        return false;
    // Whoever attaches the control or adds closes the window when done (attachPlayer(), runAdds()).
    m_closeAsked = true;
    if (m_addProgress)
        m_addProgress->cancel();
    return true;
}

QList<PlayerMediaPtr> TForm1::addBatch(const QStringList &paths)
{
    // A cancel stops before the next file: what was added stays, and the play still follows.
    AddProgress progress(this, *player, int(paths.size()), applicationTitle());
    m_addProgress = &progress;
    const auto done = qScopeGuard([this] { m_addProgress = nullptr; });
    return appendFiles(*player, *ListBox1, paths, progress);
}

void TForm1::N7Click(QObject * /*Sender*/)
{
    playSelectedLine(*player, *ListBox1);
}

void TForm1::N8Click(QObject * /*Sender*/)
{
    removeSelectedLine(*player, *ListBox1);
}

// The captions and the calls cross over: the item labelled as the previous media asks for
// the next one, and the one labelled as the next asks for the previous.
void TForm1::N9Click(QObject * /*Sender*/)
{
    player->controls()->next();
}

void TForm1::N10Click(QObject * /*Sender*/)
{
    player->controls()->previous();
}

void TForm1::playerClick(QObject * /*Sender*/, short /*nButton*/, short /*nShiftState*/,
                         int /*fX*/, int /*fY*/)
{
    playOrPause(*player->controls());
}
