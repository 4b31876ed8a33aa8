#pragma once

// The media player control as the window sees it: a widget with an object model and
// events. The real control (MpvPlayerControl) and the tests' double both derive from it.
//
// Thread affinity: GUI thread only. Signals are emitted on the GUI thread, never from
// inside an engine callback. Every accessor may throw PlayerError.

#include "player/KeyTable.h"
#include "player/PlayerObjectModel.h"

#include <QStringList>
#include <QWidget>

class TMediaPlayerControl : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    ~TMediaPlayerControl() override = default;

    virtual std::shared_ptr<IPlayerControls> controls() = 0;
    virtual std::shared_ptr<IPlayerSettings> settings() = 0;
    // Empty when nothing is loaded.
    virtual PlayerMediaPtr currentMedia() = 0;
    virtual std::shared_ptr<IPlayerMediaCollection> mediaCollection() = 0;
    virtual std::shared_ptr<IPlayerPlaylist> currentPlaylist() = 0;
    virtual QString versionInfo() = 0;
    virtual QString status() = 0;
    // The video area in a full-screen window of its own (true), or in the control.
    virtual bool isFullScreenVideo() const = 0;
    virtual void setFullScreenVideo(bool on) = 0;

    // Many files added one after another. The window announces the paths it is about to add,
    // in order; the control reads their headers ahead on worker threads of its own, so that
    // mediaCollection()->add() for each answers at once, and raises AddReady when the next
    // one can be taken. isAddReady() is true when add() of the next announced path answers
    // without reading the file on the GUI thread (also when nothing is announced). An empty
    // announcement drops what is left of the last one. A control that reads nothing ahead
    // keeps these defaults.
    virtual void announceAdds(const QStringList & /*paths*/) {}
    virtual bool isAddReady() { return true; }

    // The index in the current playlist of the current entry, or -1 when no entry is
    // current; for what shows the item in play. Never fails; a control that does not tell
    // keeps the default.
    virtual int currentIndex() const { return -1; }

    // A key of the window has just acted through the object model (a seek, the volume, mute):
    // the control may say on the picture what it changed. Never fails; a control that shows
    // nothing keeps the default.
    virtual void keyActed(KeyAction /*action*/) {}

    // The playlist kept when the last run closed, for the window to bring back the way it
    // takes files from outside; empty unless the user asked the control to keep it (a switch
    // of the control's own menu). The window asks once, as it starts. Never fails; a control
    // that keeps nothing keeps the default.
    virtual KeptPlaylist keptPlaylist() { return {}; }
    // Makes the item current and opens it paused at seconds (from its start when seconds is
    // no place in it), so that its picture shows and play goes on from there. The item must
    // stand in the current playlist; throws PlayerError otherwise. A control that keeps no
    // playlist is never asked, and its default does nothing.
    virtual void cueItem(const PlayerMediaPtr & /*item*/, double /*seconds*/) {}

Q_SIGNALS:
    // Open states and play states use the numbering of the window's state tables.
    void OpenStateChange(int NewState);
    void PlayStateChange(int NewState);
    void StatusChange();
    void MediaChange(PlayerObjectPtr Item);
    void Click(short nButton, short nShiftState, int fX, int fY);

    // Beside the events above, for the transport bar and the desktop session:
    // what the controls offer changed, or a setting (volume, mute, rate, a mode) did.
    void availabilityChanged();
    // The position jumped: a seek finished. Not raised while playback just moves on.
    void seeked();
    // The position moved, or the item's length became known: for what shows the time.
    void positionChanged();
    // The next announced add can be taken at once (announceAdds).
    void AddReady();
    // currentIndex() changed: another entry became current, none is, or an entry before the
    // current one left the playlist.
    void currentIndexChanged();
    // The control's own UI asks for files or streams to be added to the playlist and the first
    // of them played (a stream's address typed in its menu, a record chosen in its library
    // search), as those opened from outside are: the window that lists the playlist adds
    // them. A control with no one connected adds them itself.
    void openRequested(const QStringList &paths);
};
