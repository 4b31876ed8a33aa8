#pragma once

// The settings of the control that the engine carries out (volume, mute, balance, speed, the
// subtitle font) and the user's choices that are remembered between runs (volume, mute,
// resume, the kept playlist). Each change is sent to the engine at once; a change the engine
// refuses later goes back to what the engine still has, and refused() says which it was.
//
// Thread affinity: GUI thread only. Failure: a value out of range, or an order the engine
// refuses at once, throws PlayerError and changes nothing.

#include "engine/settings/RememberedSettings.h"
#include "engine/settings/SentSettings.h"
#include "engine/tracks/DualMono.h"

#include <QObject>

#include <optional>

class PlaybackEngine;

class ControlSettings : public QObject
{
    Q_OBJECT

public:
    // Sends the remembered volume and mute to the engine, which starts with them.
    explicit ControlSettings(PlaybackEngine &engine, QObject *parent = nullptr);

    int volume() const { return m_volume; }
    void setVolume(int volume);
    bool mute() const { return m_mute; }
    void setMute(bool on);
    int balance() const { return m_balance; }
    void setBalance(int balance);
    // The side of a two-channel sound heard (DualMono.h): the open file's, both at first.
    DualMono::Side dualMonoSide() const { return m_dualMonoSide; }
    void setDualMonoSide(DualMono::Side side);
    // Both sides again, for another file or track; where the engine refuses, it keeps the side
    // it had (logged), and the next choice in the menu tries again. Never throws.
    void hearBothSides();
    double rate() const { return m_rate; }
    void setRate(double rate);
    // The speed in steps of a tenth, within what setRate takes, and back to normal.
    void slower() { stepRate(-1); }
    void faster() { stepRate(1); }
    void normalSpeed();

    // How much later than the picture the open file's subtitles and sound come, in seconds
    // (negative: earlier); in steps of a tenth. A new file starts with its own (setDelays).
    double subtitleDelay() const { return m_subtitleDelay; }
    double audioDelay() const { return m_audioDelay; }
    void stepSubtitleDelay(int tenths);
    void stepAudioDelay(int tenths);
    void setDelays(double subtitle, double audio);

    // Loudness evened out by the files' ReplayGain tags: not at all, each track by its own,
    // or each album as a whole (a track without album tags by its own). Clipping is prevented;
    // files without the tags play as they are. Remembered; an album's at first.
    enum class Loudness { Off, Track, Album };
    Loudness loudness() const { return m_loudness; }
    void setLoudness(Loudness loudness);

    bool errorDialogs() const { return m_errorDialogs; }
    void setErrorDialogs(bool on) { m_errorDialogs = on; }
    bool resume() const { return m_remembered.resume(); }
    void setResume(bool on) { m_remembered.setResume(on); }
    bool keepPlaylist() const { return m_remembered.keepPlaylist(); }
    void setKeepPlaylist(bool on) { m_remembered.setKeepPlaylist(on); }
    KeptPlaylist keptPlaylist() const { return m_remembered.keptPlaylist(); }
    void setKeptPlaylist(const KeptPlaylist &kept) { m_remembered.setKeptPlaylist(kept); }

    // Subtitles are drawn in this font family; nothing is sent when it is already in use.
    void setSubtitleFont(const QString &family);

    // The engine took a setting.
    void accepted(quint64 request) { m_sent.accepted(request); }
    // The engine refused a request: when it was a setting, the setting goes back to what the
    // engine still has, and the answer says so in the user's words.
    std::optional<QString> refused(quint64 request, int error);

Q_SIGNALS:
    // A setting changed, by a request or by a refusal.
    void changed();

private:
    void stepRate(int tenths);
    // The engine's audio filters: the side heard, then the balance.
    QString audioFilters() const;
    void sendLoudness();

    PlaybackEngine &m_engine;
    RememberedSettings m_remembered;
    int m_volume = 50;
    bool m_mute = false;
    int m_balance = 0;
    DualMono::Side m_dualMonoSide = DualMono::Side::Both;
    double m_rate = 1.0;
    Loudness m_loudness = Loudness::Album;
    double m_subtitleDelay = 0;
    double m_audioDelay = 0;
    bool m_errorDialogs = false;
    QString m_subtitleFont;
    // What was asked of the engine and what it took: the engine starts with these.
    SentSettings m_sent{50, false, 1.0, 0, int(DualMono::Side::Both)};
};
