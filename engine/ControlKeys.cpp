#include "engine/ControlKeys.h"

#include "engine/MpvPlayerControl.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>

namespace {

struct ControlKey {
    int key;
    void (*act)(MpvPlayerControl &control);
    // A list with the focus moves with this key itself, and keeps it.
    bool listNavigation = false;
};

// Every key of the control, one row each. The keys are the ones users of mpv-based players
// know; none may take a key of the window's (playlist/PlayerKeys.cpp), or both would be
// ambiguous and neither would act.
const ControlKey controlKeys[] = {
    {Qt::Key_NumberSign, [](MpvPlayerControl &c) { c.nextAudioTrack(); }},
    {Qt::Key_J, [](MpvPlayerControl &c) { c.nextSubtitleTrack(); }},
    {Qt::Key_V, [](MpvPlayerControl &c) { c.toggleSubtitles(); }},
    {Qt::Key_PageUp, [](MpvPlayerControl &c) { c.previousChapter(); }, true},
    {Qt::Key_PageDown, [](MpvPlayerControl &c) { c.nextChapter(); }, true},
    {Qt::Key_BracketLeft, [](MpvPlayerControl &c) { c.slower(); }},
    {Qt::Key_BracketRight, [](MpvPlayerControl &c) { c.faster(); }},
    {Qt::Key_Backspace, [](MpvPlayerControl &c) { c.normalSpeed(); }},
    {Qt::Key_Home, [](MpvPlayerControl &c) { c.restartFromBeginning(); }, true},
};

// A shortcut takes its key before the focused widget sees it unless that widget claims the
// key first (ShortcutOverride); item views do not claim their navigation keys, so the
// control claims them for whichever list has the focus.
class ListKeysFirst : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride && qobject_cast<QAbstractItemView *>(watched)) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            for (const ControlKey &row : controlKeys) {
                if (row.listNavigation && row.key == key) {
                    event->accept();
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void installControlKeys(MpvPlayerControl *control)
{
    // Application-wide, as the window's keys are: a modal box blocks them, an open menu keeps
    // its own keys, and like the window's letter keys they also act while the list has focus,
    // but for the list's own navigation keys.
    qApp->installEventFilter(new ListKeysFirst(control));
    for (const ControlKey &row : controlKeys) {
        auto *shortcut = new QShortcut(QKeySequence(row.key), control);
        shortcut->setContext(Qt::ApplicationShortcut);
        const auto act = row.act;
        QObject::connect(shortcut, &QShortcut::activated, control, [control, act] {
            try {
                act(*control);
            } catch (const std::exception &) {
                // A key press is no command that can fail: what it cannot do now, it does not do.
            }
        });
    }
}
