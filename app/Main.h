#pragma once

// The main window: the playlist list, the media player control, the status bar and the two
// menus. Every command and every reaction of the program is a handler of TForm1, defined in
// app/Window*.cpp as a short call into the folder of its subject (status/, playlist/,
// reports/), which takes the control and the widgets it needs, never the window.

#include "ApplicationEvents.h"
#include "player/MediaPlayerControl.h"

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class AddProgress;
class PositionPanel;
class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QFileDialog;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QStatusBar;

namespace Ui {
class TForm1;
}

// The report lines joined into one text, each line followed by CR LF.
QString JoinReportLines(const QStringList &lines);

// A modal Information box with the application title as caption and one OK button.
void ShowInfoMessage(const QString &Text);

class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    // Makes the control the window hosts; the program uses the real one, tests a double.
    using PlayerFactory = std::function<TMediaPlayerControl *(QWidget *parent)>;

    // The window with the control makePlayer makes.
    explicit TForm1(const PlayerFactory &makePlayer, QWidget *parent = nullptr);
    // The window without its control yet, so that it can be on the screen while the engine
    // loads; attachPlayer() completes it before any command can run.
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Puts the control makePlayer makes in its place in the layout, wires the window's
    // events and keys to it, creates the form and queues the playlist the control kept, if
    // any. Once, before the event loop takes any user input. Throws PlayerError when no
    // control can be made.
    void attachPlayer(const PlayerFactory &makePlayer);

    // Components, in the order of the layout; each carries its member name as object name.
    TMediaPlayerControl *player = nullptr;
    QFileDialog *OpenDialog1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QListWidget *ListBox1 = nullptr;
    QMenuBar *MainMenu1 = nullptr;
    QMenu *N1 = nullptr;
    QAction *N2 = nullptr;
    QAction *N3 = nullptr;
    QAction *N4 = nullptr;
    TApplicationEvents *ApplicationEvents1 = nullptr;
    QMenu *N5 = nullptr;
    QAction *N6 = nullptr;
    QAction *N7 = nullptr;
    QAction *N8 = nullptr;
    QAction *N9 = nullptr;
    QAction *N10 = nullptr;

    // Event handlers, in the order the window declares them.
    void FormCreate(QObject *Sender);
    void playerPlayStateChange(QObject *Sender, int NewState);
    void playerOpenStateChange(QObject *Sender, int NewState);
    void playerStatusChange(QObject *Sender);
    void playerMediaChange(QObject *Sender, const PlayerObjectPtr &Item);
    void FormDestroy(QObject *Sender);
    void N2Click(QObject *Sender);
    void N3Click(QObject *Sender);
    void N4Click(QObject *Sender);
    void ApplicationEvents1Idle(QObject *Sender, bool &Done);
    void N6Click(QObject *Sender);
    void N7Click(QObject *Sender);
    void N8Click(QObject *Sender);
    void N9Click(QObject *Sender);
    void N10Click(QObject *Sender);
    void playerClick(QObject *Sender, short nButton, short nShiftState, int fX, int fY);

    // What follows an add: the menu's command always plays, even when every file was
    // refused, whichever item is current. Files from outside (command line, drop, another
    // instance, the session) play only when at least one of them went in, so that a refused
    // file is silent there too, and then the first of them becomes the current item and
    // plays at once, whatever played before. The playlist kept from the last run plays
    // nothing: its kept item becomes current, paused where it stood, unless files that came
    // with it ask for play.
    enum class AfterAdd { Play, PlayIfAdded, Cue };
    // The one way files come in: each path is added to the control's library, appended to
    // its current playlist and listed as "<name>=<URL>"; a file the control refuses is
    // skipped without a word. Then one play. Paths are local and absolute. Files that come in
    // while an add is under way (from the session, in its loop) wait for it and are added
    // after it, in the order they came, whether or not it is cancelled; one play follows all.
    void addFiles(const QStringList &paths, AfterAdd after = AfterAdd::Play);
    // Files named outside the window (paths, file:// URIs, folders for the files directly in
    // them), added the same way; what is no local file is dropped without a word, and play
    // follows only when something went in. The names are resolved and the files queued at
    // once; they are added from the event loop, so the caller (another start, the session)
    // has its answer without waiting for the add.
    void addFromOutside(const QStringList &names);

    // The window's keys of the program's key table (player/KeyTable.h), window-wide (the
    // menus have none): Space plays or pauses as a click on the video does, Left/Right seek
    // 5 s, Up/Down change the volume by 5, M mutes, F and F11 switch full screen. action is a
    // KeyAction. A key that cannot act now does nothing, without a word.
    void playerKey(int action);

    // The text of a status panel (0 or 1); for tests and the window's own readers.
    QString panelText(int Index) const;
    // The lines of the latest report (empty before the first); read by tests only.
    QStringList reportLines() const { return FReportLines ? *FReportLines : QStringList(); }

protected:
    // A close that comes before the control is in waits for it, then closes the window the
    // usual way. One that comes during an add cancels it once the current file is done (what
    // was added stays, the files waiting are dropped), then closes the window.
    void closeEvent(QCloseEvent *event) override;
    // Files and folders dropped anywhere on the window come in as from the command line.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class TestApp;

    void SetPanelText(const QString &Text, int Index);
    // Joins FReportLines and shows them with ShowInfoMessage.
    void showReport();
    void wireEvents();
    void wireKeys();
    // Double click and Enter on a line, the list's own keys, the bold line of the item in play.
    void wireList();

    // The playlist the control kept when the last run closed, if it kept one (a switch of the
    // control's own menu): its files come in as files from outside do, those gone left out,
    // and the item that was current becomes current again, paused at its place. Files named
    // at the same start come after it, and the first of them plays instead. attachPlayer()
    // asks once; nothing is kept, nothing is done.
    void restoreKeptPlaylist();
    // Adds the files waiting, one batch after another, then plays once when one of them asks.
    void runAdds();
    // One batch: the item of each path, empty where a file did not go in.
    QList<PlayerMediaPtr> addBatch(const QStringList &paths);
    // Takes a close asked for while the control loads or an add runs; false when it may go on.
    bool holdClose();

    std::unique_ptr<Ui::TForm1> ui;
    std::array<QLabel *, 2> panels{};
    // Panel 1, the position line, and what it was made from.
    std::unique_ptr<PositionPanel> m_positionPanel;
    // Holds the control's place in the layout until attachPlayer().
    QWidget *m_playerPlace = nullptr;
    bool m_closeAsked = false;
    std::unique_ptr<QStringList> FReportLines;
    // The files waiting to be added, batch by batch in the order they came.
    struct WaitingAdd {
        QStringList paths;
        AfterAdd after;
        // AfterAdd::Cue: the index among paths of the item to cue, and where.
        int cue = -1;
        double cueAt = 0;
    };
    // Queues a batch from outside the window; it is added from the event loop.
    void queueFromOutside(const WaitingAdd &batch);
    QList<WaitingAdd> m_waitingAdds;
    bool m_adding = false;
    bool m_addsScheduled = false;
    // The progress of the batch being added; null between adds.
    AddProgress *m_addProgress = nullptr;
};

// The one main window of the program, set by main() for as long as it lives.
extern TForm1 *Form1;
