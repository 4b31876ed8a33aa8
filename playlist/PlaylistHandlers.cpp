// Playlist commands of the menu and the click on the control. ListBox1 and the control's
// current playlist correspond line for entry only because these commands change both
// together: append to the end of both, remove the same index from both.
#include "playlist/PlaylistLog.h"
#include "AddProgress.h"
#include "LocalFiles.h"
#include "PlaylistSteps.h"

#include "app/ErrorGuard.h"
#include "app/Main.h"
#include "player/LocalPath.h"

#include <QFileDialog>
#include <QListWidget>
#include <QScopeGuard>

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
    if (m_closeAsked)
        return;
    m_waitingAdds.append({localFiles(names, LocalPath::currentDir()), AfterAdd::PlayIfAdded});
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
    while (!m_waitingAdds.isEmpty() && !m_closeAsked) {
        const WaitingAdd next = m_waitingAdds.takeFirst();
        PlayerMediaPtr first;
        if (addBatch(next.paths, &first) > 0 || next.after == AfterAdd::Play)
            play = true;
        if (first && next.after == AfterAdd::PlayIfAdded)
            toPlay = first;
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

int TForm1::addBatch(const QStringList &paths, PlayerMediaPtr *first)
{
    // The control reads the headers ahead on its own threads; this loop takes them in order
    // and keeps the window answering meanwhile. A cancel stops before the next file: what was
    // added stays, and the play still follows.
    AddProgress progress(this, *player, int(paths.size()));
    m_addProgress = &progress;
    const auto done = qScopeGuard([this] { m_addProgress = nullptr; });
    player->announceAdds(paths);
    int listed = 0;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (!progress.waitForNext())
            break;
        try {
            PlayerMediaPtr media;
            ListBox1->addItem(appendToPlaylist(*player, paths[i], &media));
            if (listed++ == 0 && first)
                *first = media;
        } catch (const std::exception &error) {
            // A file the control refuses is skipped without a word; the others still go in.
            qCInfo(lcPlaylist).noquote() << "skipped" << paths[i] << "-" << error.what();
        } catch (...) {
            qCInfo(lcPlaylist).noquote() << "skipped" << paths[i];
        }
        progress.setDone(int(i + 1));
    }
    player->announceAdds({});
    return listed;
}

void TForm1::N7Click(QObject * /*Sender*/)
{
    const int row = selectedLine(*ListBox1);
    if (row < 0)
        return;
    player->controls()->stop();
    const PlayerMediaPtr media = player->currentPlaylist()->Item(row);
    player->controls()->setCurrentItem(media);
    player->controls()->play();
}

void TForm1::N8Click(QObject * /*Sender*/)
{
    const int row = selectedLine(*ListBox1);
    if (row < 0)
        return;
    const PlayerMediaPtr media = player->currentPlaylist()->Item(row);
    player->currentPlaylist()->removeItem(media);
    delete ListBox1->takeItem(row);
    // The list would move the selection to a neighbour; the command leaves none.
    ListBox1->clearSelection();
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
