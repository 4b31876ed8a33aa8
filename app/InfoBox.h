#pragma once

// The box of the information reports: a QMessageBox (Information icon, one OK button, the
// caption and text it is given) whose text sits in a scrolling, read-only view instead of
// the box's own label. A label grows with its text: 2000 report lines made a box 32767 px
// tall with its OK button off the screen, and a 64 KiB tag took seconds to lay out. The view
// takes the size of the text up to three quarters of the screen's available area and scrolls
// beyond it, both ways; its text can be selected and copied, and the keys of a message box
// (Enter, Esc) still close it.
//
// GUI thread only.

#include <QMessageBox>

class QPlainTextEdit;

class InfoBox : public QMessageBox
{
public:
    // text() stays exactly the text given, line ends included.
    InfoBox(const QString &caption, const QString &text, const QFont &font, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QSize largestSize() const;

    QPlainTextEdit *view = nullptr;
};
