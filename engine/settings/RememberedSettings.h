#pragma once

// What the control remembers between runs: the volume, the mute switch, whether files
// resume where they were left, how loudness is evened out, and whether the playlist is kept
// for the next run, with the playlist itself while it is; kept in one small INI file,
// $XDG_CONFIG_HOME/saisei/player.conf.
//
// Thread affinity: GUI thread only. Failure: never throws. A missing, unreadable or broken
// file, or a value out of range, gives the default for that value; a path that is no regular
// file (a FIFO, a device) is never opened, and the run keeps its values in memory. Writing is
// QSettings' own: it writes at the next turn of the event loop and when this object goes; a
// file that cannot be written stays as it was, and the program goes on with the values it has.

#include "player/PlayerObjectModel.h"

#include <QString>

#include <memory>

class QSettings;

class RememberedSettings
{
public:
    static constexpr int DefaultVolume = 50;
    static constexpr bool DefaultMute = false;
    static constexpr bool DefaultResume = true;
    // The loudness tags used: "off", "track" or "album".
    static constexpr const char *DefaultLoudness = "album";
    static constexpr bool DefaultKeepPlaylist = false;

    explicit RememberedSettings(const QString &path = defaultPath());
    ~RememberedSettings();
    RememberedSettings(const RememberedSettings &) = delete;
    RememberedSettings &operator=(const RememberedSettings &) = delete;

    int volume() const { return m_volume; }
    bool mute() const { return m_mute; }
    void setVolume(int volume);
    void setMute(bool on);
    bool resume() const { return m_resume; }
    void setResume(bool on);
    QString loudness() const { return m_loudness; }
    void setLoudness(const QString &mode);
    // Whether the playlist at a close comes back at the next start. Turned off, the playlist
    // kept is forgotten at once.
    bool keepPlaylist() const { return m_keepPlaylist; }
    void setKeepPlaylist(bool on);
    // The playlist kept at the last close: empty while the switch is off.
    KeptPlaylist keptPlaylist() const { return m_keepPlaylist ? m_kept : KeptPlaylist(); }
    void setKeptPlaylist(const KeptPlaylist &kept);

    // Built from the generic location, like the media library's, so that it does not depend
    // on the names the application object was given.
    static QString defaultPath();

private:
    std::unique_ptr<QSettings> m_settings;
    int m_volume = DefaultVolume;
    bool m_mute = DefaultMute;
    bool m_resume = DefaultResume;
    QString m_loudness = QString::fromLatin1(DefaultLoudness);
    bool m_keepPlaylist = DefaultKeepPlaylist;
    KeptPlaylist m_kept;
};
