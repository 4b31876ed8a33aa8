#include "engine/input/ControlKeys.h"

#include "engine/EngineLog.h"
#include "engine/MpvPlayerControl.h"
#include "engine/view/ControlMenu.h"
#include "player/KeyTable.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>

namespace {

void act(MpvPlayerControl &c, KeyAction action)
{
    switch (action) {
    case KeyAction::LeaveFullScreen:
        if (c.isFullScreenVideo())
            c.setFullScreenVideo(false);
        break;
    case KeyAction::NextAudioTrack:
        c.nextAudioTrack();
        break;
    case KeyAction::NextSubtitleTrack:
        c.nextSubtitleTrack();
        break;
    case KeyAction::ToggleSubtitles:
        c.toggleSubtitles();
        break;
    case KeyAction::PreviousChapter:
        c.previousChapter();
        break;
    case KeyAction::NextChapter:
        c.nextChapter();
        break;
    case KeyAction::Slower:
        c.stepSpeed(-1);
        break;
    case KeyAction::Faster:
        c.stepSpeed(1);
        break;
    case KeyAction::NormalSpeed:
        c.stepSpeed(0);
        break;
    case KeyAction::FromStart:
        c.restartFromBeginning();
        break;
    case KeyAction::Screenshot:
    case KeyAction::ScreenshotWithoutSubtitles:
        c.takeScreenshot(action == KeyAction::Screenshot);
        break;
    case KeyAction::AbLoop:
        c.stepAbLoop();
        break;
    case KeyAction::SubtitleDelayLess:
    case KeyAction::SubtitleDelayMore:
        c.stepSubtitleDelay(action == KeyAction::SubtitleDelayMore ? 1 : -1);
        break;
    case KeyAction::AudioDelayLess:
    case KeyAction::AudioDelayMore:
        c.stepAudioDelay(action == KeyAction::AudioDelayMore ? 1 : -1);
        break;
    case KeyAction::FrameForward:
    case KeyAction::FrameBack:
        c.stepFrame(action == KeyAction::FrameForward);
        break;
    case KeyAction::OpenAddress:
        c.menu()->askForAddress();
        break;
    case KeyAction::LibrarySearch:
        c.openLibrarySearch();
        break;
    default:
        break; // the window's
    }
}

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
            for (const KeyBinding &row : keyBindings()) {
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
    for (const KeyBinding &row : keyBindings()) {
        if (row.owner != KeyBinding::Control)
            continue;
        auto *shortcut = new QShortcut(QKeySequence(row.key), control);
        shortcut->setContext(Qt::ApplicationShortcut);
        const KeyAction action = row.action;
        QObject::connect(shortcut, &QShortcut::activated, control, [control, action] {
            try {
                act(*control, action);
            } catch (const std::exception &error) {
                // A key press is no command that can fail: what it cannot do now, it does not do.
                qCInfo(lcEngine) << "key" << int(action) << "did nothing:" << error.what();
            }
        });
    }
}
