// The window's keys, drops and list: more ways to reach the player and the playlist beside
// the menus and the click on the video. Keys and drops go through the control's object model
// and never show a box: a key that cannot act and a drop of nothing local do nothing.
#include "ErrorGuard.h"
#include "Main.h"
#include "player/KeyTable.h"
#include "playlist/ListLines.h"
#include "playlist/LocalFiles.h"
#include "playlist/PlayerKeys.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QShortcut>

void TForm1::wireKeys()
{
    // The window's rows of the program's key table. Application-wide, so that the keys also
    // work in the video's full-screen window; a modal box or dialog blocks them (an add's
    // progress dialog turns them off while it is up), and an open menu keeps its own arrow keys.
    for (const KeyBinding &row : keyBindings()) {
        if (row.owner != KeyBinding::Window)
            continue;
        auto *shortcut = new QShortcut(QKeySequence(row.key), this);
        shortcut->setContext(Qt::ApplicationShortcut);
        const KeyAction action = row.action;
        connect(shortcut, &QShortcut::activated, this, [this, action] { playerKey(int(action)); });
    }
}

void TForm1::playerKey(int action)
{
    // q and Ctrl+Q close the window as its close button does: the place and the settings kept.
    if (KeyAction(action) == KeyAction::Quit) {
        close();
        return;
    }
    runPlayerKey(*player, KeyAction(action));
}

void TForm1::wireList()
{
    // A double click or Enter on a line plays it as "選択ファイルを再生" does.
    // Delete on a line removes it as "選択ファイルを削除" does.
    watchListKeys(
        *ListBox1, [this] { runGuarded([&] { N7Click(ListBox1); }); },
        [this] { runGuarded([&] { N8Click(ListBox1); }); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this,
            [this] { runGuarded([&] { N7Click(ListBox1); }); });
    markPlayingLine(*ListBox1, *player);
    // A start gives the keys to the player; the list takes its own once it is clicked or
    // tabbed to. In a window already on the screen the control is shown by the layout a
    // turn of the loop later, and a widget not yet shown takes no focus: ask again then.
    if (player->focusPolicy() != Qt::NoFocus) {
        player->setFocus();
        QMetaObject::invokeMethod(player, [control = player] { control->setFocus(); }, Qt::QueuedConnection);
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls() && !localDropPaths(event->mimeData()->urls()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    const QStringList paths = localDropPaths(event->mimeData()->urls());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    // The drag source waits for the drop to finish; the files are read after it has.
    QMetaObject::invokeMethod(
        this, [this, paths] { runGuarded([&] { addFromOutside(paths); }); }, Qt::QueuedConnection);
}
