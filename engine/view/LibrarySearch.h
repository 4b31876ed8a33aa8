#pragma once

// The library search (ライブラリ検索): a box and the list of the library's records that match
// what is typed in it, as it is typed. The box has the focus whenever the window is shown.
// Enter, or a double click on a line, chooses a record (Enter with no line chosen takes the
// first); a record whose file is gone is greyed and cannot be chosen. Choosing hides the window.
// A line dragged out of the list is its file's URL, as a file manager's drag is: the window's
// playlist takes it as it takes files dropped from outside. A greyed line cannot be dragged.
//
// The search runs on the box's committed text: an input method's preedit is left to the input
// method, and its commit searches as typing does. Every key without Ctrl or Alt belongs to the
// window while it has the focus, so that typing "s" or a space never reaches the player's keys.
//
// Thread affinity: GUI thread. Texts from the files (names, tags, paths) are shown as plain text.

#include "library/MediaInfo.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

class LibrarySearch : public QDialog
{
    Q_OBJECT

public:
    // search answers a query with the records to list; it is the only way to the library.
    using Search = std::function<QList<LibraryEntry>(const QString &query)>;
    LibrarySearch(Search search, QWidget *parent);

    // Shows the window (or brings it forward) with the focus in the box and its text selected.
    void present();

    QLineEdit *box() const { return m_box; }
    QListWidget *results() const { return m_results; }

Q_SIGNALS:
    // A record chosen to be played; its file was there when it was listed.
    void chosen(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh(const QString &query);
    // Enter in the box: the line chosen, else the first that can be played.
    void chooseFromBox();
    void choose(QListWidgetItem *item);
    // Up, Down and the page keys typed in the box move the list's line.
    bool moveInList(int key);

    Search m_search;
    QLineEdit *m_box;
    QListWidget *m_results;
    QLabel *m_count;
};
