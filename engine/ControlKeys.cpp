#include "engine/ControlKeys.h"

#include "engine/MpvPlayerControl.h"

#include <QShortcut>

namespace {

struct ControlKey {
    int key;
    void (*act)(MpvPlayerControl &control);
};

// Every key of the control, one row each. The keys are the ones users of mpv-based players
// know; none may take a key of the window's (playlist/PlayerKeys.cpp), or both would be
// ambiguous and neither would act.
const ControlKey controlKeys[] = {
    {Qt::Key_NumberSign, [](MpvPlayerControl &c) { c.nextAudioTrack(); }},
    {Qt::Key_J, [](MpvPlayerControl &c) { c.nextSubtitleTrack(); }},
    {Qt::Key_V, [](MpvPlayerControl &c) { c.toggleSubtitles(); }},
};

} // namespace

void installControlKeys(MpvPlayerControl *control)
{
    // Application-wide, as the window's keys are: a modal box blocks them, an open menu keeps
    // its own keys, and like the window's letter keys they also act while the list has focus.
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
