#include "engine/ViewingKeys.h"

#include "engine/MpvPlayerControl.h"
#include "engine/VideoNotice.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>

namespace {

struct ViewingKey {
    Qt::Key key;
    // A focused list moves with this key itself.
    bool listNavigation;
    void (MpvPlayerControl::*action)();
};

// Keys as mpv users know them, where mpv has one.
constexpr ViewingKey viewingKeys[] = {
    {Qt::Key_PageUp, true, &MpvPlayerControl::previousChapter},
    {Qt::Key_PageDown, true, &MpvPlayerControl::nextChapter},
    {Qt::Key_BracketLeft, false, &MpvPlayerControl::slower},
    {Qt::Key_BracketRight, false, &MpvPlayerControl::faster},
    {Qt::Key_Backspace, false, &MpvPlayerControl::normalSpeed},
    {Qt::Key_Home, true, &MpvPlayerControl::restartFromBeginning},
};

// A shortcut takes its key before the focused widget sees it, and item views do not claim
// their navigation keys: hand the key on to the list.
bool handedToList(Qt::Key key)
{
    auto *list = qobject_cast<QAbstractItemView *>(QApplication::focusWidget());
    if (!list)
        return false;
    QKeyEvent press(QEvent::KeyPress, key, QGuiApplication::keyboardModifiers());
    QCoreApplication::sendEvent(list, &press);
    return true;
}

} // namespace

void installViewingKeys(MpvPlayerControl *control)
{
    for (const ViewingKey &entry : viewingKeys) {
        auto *shortcut = new QShortcut(QKeySequence(entry.key), control);
        shortcut->setContext(Qt::ApplicationShortcut);
        QObject::connect(shortcut, &QShortcut::activated, control, [control, entry] {
            if (entry.listNavigation && handedToList(entry.key))
                return;
            try {
                (control->*entry.action)();
            } catch (const std::exception &) {
                // A key is no command that can fail: what it cannot do now, it does not do.
            }
        });
    }
}
