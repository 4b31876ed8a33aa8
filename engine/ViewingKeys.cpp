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
            for (const ViewingKey &entry : viewingKeys) {
                if (entry.listNavigation && entry.key == key) {
                    event->accept();
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void installViewingKeys(MpvPlayerControl *control)
{
    qApp->installEventFilter(new ListKeysFirst(control));
    for (const ViewingKey &entry : viewingKeys) {
        auto *shortcut = new QShortcut(QKeySequence(entry.key), control);
        shortcut->setContext(Qt::ApplicationShortcut);
        QObject::connect(shortcut, &QShortcut::activated, control, [control, entry] {
            try {
                (control->*entry.action)();
            } catch (const std::exception &) {
                // A key is no command that can fail: what it cannot do now, it does not do.
            }
        });
    }
}
