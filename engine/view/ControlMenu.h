#pragma once

// The control's own menu, opened by a right click on the video and by the menu button of the
// transport bar: what a viewer changes while watching (the audio and subtitle tracks, ...).
// It is made afresh each time it opens, from what the control has at that moment, so it never
// shows a stale choice.
//
// Thread affinity: GUI thread. A choice the control refuses is shown in a message box that
// does not block the loop; the menu itself never throws.

#include "engine/tracks/MediaTracks.h"

#include <QMenu>

#include <exception>

class QStyle;

class MpvPlayerControl;

class ControlMenu : public QMenu
{
    Q_OBJECT

public:
    explicit ControlMenu(MpvPlayerControl *control);

    // Fills the menu from the control's current state; opening the menu does it too.
    void rebuild();
    // Asks for a stream's address (URLを開く...), in a dialog that does not block the loop;
    // an http or https address goes to the window's list and plays, any other is refused.
    void askForAddress();

private:
    // One function per group of entries; rebuild() calls them in the order the menu shows them.
    void addTrackMenus();
    // Under the audio tracks: which side of a two-channel track is heard.
    void addDualMonoChoices(QMenu *audio, const MediaTracks &tracks);
    void addPlaybackEntries();
    void addLoudnessMenu();
    void addResumeSwitch();
    void addPlaylistEntries();

    // Asks where to save the current playlist, and saves it there.
    void savePlaylist();
    void addLibraryEntries();
    // Asks for a folder, whose files then go into the library in the background.
    void chooseFolderForLibrary();

    // Runs a choice made in the menu; a refusal is shown, never thrown back into Qt.
    template <typename F>
    void request(F &&f);
    void showRefusal(const std::exception &error);

    MpvPlayerControl *m_control;
    // The style of the track menus (ScrollingMenuStyle), made when first needed.
    QStyle *m_trackMenuStyle = nullptr;
};
