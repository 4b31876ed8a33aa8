// Playlist commands of the menu and the click on the control. ListBox1 and the control's
// current playlist correspond line for entry only because these commands change both
// together: append to the end of both, remove the same index from both.
#include "AddProgress.h"
#include "LocalFiles.h"
#include "PlaylistSteps.h"

#include "app/Main.h"

#include <QDir>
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
    if (m_addsUnderWay) {
        // Files opened from outside meanwhile: the first of them is the one to play.
        if (after == AfterAdd::PlayIfAdded)
            m_playFrom = m_addsUnderWay->size();
        m_addsUnderWay->append(paths);
        return;
    }
    // The control reads the headers ahead on its own threads; this loop takes them in order
    // and keeps the window answering meanwhile. A cancel stops before the next file: what was
    // added stays, and the play still follows.
    QStringList queue = paths;
    m_addsUnderWay = &queue;
    m_playFrom = after == AfterAdd::PlayIfAdded ? 0 : -1;
    const auto done = qScopeGuard([this] { m_addsUnderWay = nullptr; });
    AddProgress progress(this, *player, int(queue.size()));
    player->announceAdds(queue);
    qsizetype announced = queue.size();
    int listed = 0;
    PlayerMediaPtr toPlay;
    qsizetype toPlayFrom = -1; // where the files that toPlay was chosen among begin
    for (qsizetype i = 0; i < queue.size(); ++i) {
        if (queue.size() != announced) {
            announced = queue.size();
            player->announceAdds(queue.mid(i));
            progress.setTotal(int(announced));
        }
        if (!progress.waitForNext())
            break;
        try {
            PlayerMediaPtr media;
            ListBox1->addItem(appendToPlaylist(*player, queue[i], &media));
            ++listed;
            if (m_playFrom >= 0 && i >= m_playFrom && toPlayFrom != m_playFrom) {
                toPlay = media;
                toPlayFrom = m_playFrom;
            }
        } catch (...) {
            // A file the control refuses is skipped without a word; the others still go in.
        }
        progress.setDone(int(i + 1));
    }
    player->announceAdds({});
    if (toPlay) {
        // Opened from outside, it plays now: the user asked for this file, not for
        // whatever was playing before it.
        player->controls()->setCurrentItem(toPlay);
        player->controls()->play();
    } else if (after == AfterAdd::Play || listed > 0) {
        player->controls()->play();
    }
}

void TForm1::addFromOutside(const QStringList &names)
{
    addFiles(localFiles(names, QDir::currentPath()), AfterAdd::PlayIfAdded);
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
