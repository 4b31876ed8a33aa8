#pragma once

// Keeps the window answering while files are added one after another. Between files it lets
// the loop turn (user input held back until the progress dialog is up, so no command starts
// in the middle of an add); while the control is still reading the next file's header it
// waits in the loop, not on the control; once the add has run about half a second it shows
// a progress dialog over the window, "n / N" with a "キャンセル" button, and holds off the
// window's own input (menus, list, the control, their keys) for as long as it is up.
//
// GUI thread only; the window's code stays single-threaded, the reading is the control's.

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <QList>

#include <memory>

class QEventLoop;
class QProgressDialog;
class QShortcut;
class QWidget;
class TMediaPlayerControl;

class AddProgress
{
public:
    // The dialog, when it shows, is captioned caption (the application title).
    AddProgress(QWidget *window, TMediaPlayerControl &player, int total, const QString &caption);
    ~AddProgress();
    AddProgress(const AddProgress &) = delete;
    AddProgress &operator=(const AddProgress &) = delete;

    // Returns when the control can answer the next add at once: true, or false when the
    // user has cancelled (the add stops before that file).
    bool waitForNext();
    // Stops the add as the dialog's cancel does, from wherever it is asked (a close of the
    // window): waitForNext() returns false from now on, at once if it is waiting.
    void cancel();
    // The number of files done so far, and of all (files may join an add under way).
    void setDone(int done);
    void setTotal(int total);

    // How long the add may run before the dialog shows.
    static constexpr int ShowAfterMs = 500;

private:
    void turnLoop();
    void showWhenDue();
    void holdWindowInput();
    void releaseWindowInput();

    TMediaPlayerControl &m_player;
    QString m_caption;
    int m_total;
    int m_done = 0;
    QElapsedTimer m_started;
    QElapsedTimer m_sinceTurn;
    QElapsedTimer m_sinceShown; // since the dialog was last told the count
    QPointer<QWidget> m_window;
    std::unique_ptr<QProgressDialog> m_dialog;
    bool m_cancelled = false;
    QPointer<QEventLoop> m_waiting;
    // What holdWindowInput() turned off, to be turned on again, and where the keys were.
    QList<QPointer<QWidget>> m_heldWidgets;
    QList<QPointer<QShortcut>> m_heldShortcuts;
    QPointer<QWidget> m_heldFocus;
};
