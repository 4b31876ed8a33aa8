#include "PlaylistSteps.h"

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
