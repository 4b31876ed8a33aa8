#include "PlaylistSteps.h"

#include "AddProgress.h"
#include "PlaylistLog.h"
#include "player/LocalPath.h"
#include "text/TextFormat.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>

QString appendToPlaylist(TMediaPlayerControl &player, const QString &path, PlayerMediaPtr *added)
{
    const PlayerMediaPtr media = player.mediaCollection()->add(path);
    player.currentPlaylist()->appendItem(media);
    const QString name = media->name();
    // The list shows what the user can read; the path itself stays with the item.
    const QString url = LocalPath::shown(media->sourceURL());
    QString line = toSystemText(name + u'=' + url);
    if (added)
        *added = media;
    return line;
}

QList<PlayerMediaPtr> appendFiles(TMediaPlayerControl &player, QListWidget &list, const QStringList &paths,
                                  AddProgress &progress)
{
    // The control reads the headers ahead on its own threads; this loop takes them in order
    // and keeps the window answering meanwhile.
    player.announceAdds(paths);
    QList<PlayerMediaPtr> added(paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (!progress.waitForNext())
            break;
        try {
            PlayerMediaPtr media;
            list.addItem(appendToPlaylist(player, paths[i], &media));
            added[i] = media;
        } catch (const std::exception &error) {
            qCInfo(lcPlaylist).noquote() << "skipped" << paths[i] << "-" << error.what();
        } catch (...) {
            qCInfo(lcPlaylist).noquote() << "skipped" << paths[i];
        }
        progress.setDone(int(i + 1));
    }
    player.announceAdds({});
    return added;
}

void cueKeptItem(TMediaPlayerControl &player, QListWidget &list, const PlayerMediaPtr &item, double seconds)
{
    player.cueItem(item, seconds);
    if (QListWidgetItem *line = list.item(player.currentIndex()))
        list.scrollToItem(line);
}

void playSelectedLine(TMediaPlayerControl &player, const QListWidget &list)
{
    const int row = selectedLine(list);
    if (row < 0)
        return;
    player.controls()->stop();
    const PlayerMediaPtr media = player.currentPlaylist()->Item(row);
    player.controls()->setCurrentItem(media);
    player.controls()->play();
}

void removeSelectedLine(TMediaPlayerControl &player, QListWidget &list)
{
    const int row = selectedLine(list);
    if (row < 0)
        return;
    const PlayerMediaPtr media = player.currentPlaylist()->Item(row);
    player.currentPlaylist()->removeItem(media);
    delete list.takeItem(row);
    // The list would move the selection to a neighbour; the command leaves none.
    list.clearSelection();
}

int selectedLine(const QListWidget &list)
{
    const QModelIndexList rows = list.selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void playOrPause(IPlayerControls &controls)
{
    if (controls.isAvailable(QStringLiteral("Play")))
        controls.play();
    else if (controls.isAvailable(QStringLiteral("Pause")))
        controls.pause();
}

QStringList chosenFiles(const QFileDialog &dialog)
{
    // Qt's own dialog answers from its view's selection, which it builds behind the name
    // field while the user types: it gives the files in the view's order, and of three typed
    // names it dropped the middle one, with or without a current row in the view. With the
    // selection cleared it reads the names from the field, in the order they stand there
    // (clicked files are written into the field too, in the order they were clicked).
    const auto *nameField = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    const auto *view = dialog.findChild<QAbstractItemView *>(QStringLiteral("listView"));
    if (nameField && view && view->selectionModel() && !nameField->text().trimmed().isEmpty())
        view->selectionModel()->clearSelection();
    return dialog.selectedFiles();
}
