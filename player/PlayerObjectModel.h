#pragma once

// The object model through which the window reaches the media player control.
//
// Every member may fail; a failure throws PlayerError with a message for the user and
// never returns a silent default. All members are called on the GUI thread only.
// Media items are reference counted: a caller holds them for the length of one command.

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <string>

class PlayerError : public std::runtime_error
{
public:
    explicit PlayerError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// Anything the control hands out as a generic object (the Item of MediaChange).
class IPlayerObject
{
public:
    virtual ~IPlayerObject() = default;
};

using PlayerObjectPtr = std::shared_ptr<IPlayerObject>;

class IPlayerMedia : public IPlayerObject
{
public:
    virtual QString name() const = 0;
    virtual QString sourceURL() const = 0;
    virtual double duration() const = 0;
    virtual QString durationString() const = 0;
    virtual int imageSourceWidth() const = 0;
    virtual int imageSourceHeight() const = 0;
    virtual int attributeCount() const = 0;
    // Throws for an index outside 0 .. attributeCount() - 1.
    virtual QString getAttributeName(int index) const = 0;
    // Throws for a name the item does not carry.
    virtual QString getItemInfo(const QString &attributeName) const = 0;
};

using PlayerMediaPtr = std::shared_ptr<IPlayerMedia>;

class IPlayerControls
{
public:
    virtual ~IPlayerControls() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    // Seconds from the start of the current item; 0 when nothing is open.
    virtual double currentPosition() const = 0;
    virtual void setCurrentPosition(double seconds) = 0;
    // "MM:SS", or "H:MM:SS" from one hour; empty when nothing is open.
    virtual QString currentPositionString() const = 0;
    virtual PlayerMediaPtr currentItem() const = 0;
    // Makes the item current and opens it; it must stand in the current playlist.
    virtual void setCurrentItem(const PlayerMediaPtr &item) = 0;
    // "Play", "Pause", "Stop", "FastForward", "FastReverse", "Next", "Previous",
    // "CurrentPosition"; false for any other name.
    virtual bool isAvailable(const QString &name) const = 0;
    // A number that names the current playlist entry for as long as the control lives: an
    // item that stands in the playlist twice has two; -1 when there is no current item.
    virtual qint64 currentEntry() const = 0;
};

// The clock of currentPositionString(), and of every time the control shows: "MM:SS" below
// one hour, "H:MM:SS" from one hour; whole seconds, rounded down. A negative, endless or
// absurd value (beyond a million hours) shows as its nearest sane one.
QString formatClock(double seconds);

class IPlayerSettings
{
public:
    virtual ~IPlayerSettings() = default;
    virtual bool autoStart() const = 0;
    virtual void setAutoStart(bool on) = 0;
    virtual bool mute() const = 0;
    virtual void setMute(bool on) = 0;
    virtual bool enableErrorDialogs() const = 0;
    virtual void setEnableErrorDialogs(bool on) = 0;
    virtual int balance() const = 0; // -100 .. 100
    virtual void setBalance(int balance) = 0;
    virtual int playCount() const = 0;
    virtual void setPlayCount(int count) = 0;
    virtual int volume() const = 0; // 0 .. 100
    virtual void setVolume(int volume) = 0;
    virtual double rate() const = 0;
    virtual void setRate(double rate) = 0;
    // "Rate": whether the rate can be changed now; false for any other name.
    virtual bool isAvailable(const QString &name) const = 0;
    // "loop", "shuffle"; an unknown mode throws.
    virtual bool getMode(const QString &mode) const = 0;
    virtual void setMode(const QString &mode, bool on) = 0;
};

class IPlayerMediaCollection
{
public:
    virtual ~IPlayerMediaCollection() = default;
    // Adds a local file to the media library and returns its item. Throws when the path is
    // not an openable media file. Never hangs, whatever the file is.
    virtual PlayerMediaPtr add(const QString &path) = 0;
};

class IPlayerPlaylist
{
public:
    virtual ~IPlayerPlaylist() = default;
    virtual int count() const = 0;
    // Throws for an index outside 0 .. count() - 1.
    virtual PlayerMediaPtr Item(int index) const = 0;
    virtual void appendItem(const PlayerMediaPtr &media) = 0;
    // Removes the first occurrence of the item; throws when it is not in the playlist.
    virtual void removeItem(const PlayerMediaPtr &media) = 0;
};

// The playlist as the control kept it when the last run closed: its files as file:// URIs, in
// their order, the index among them of the entry that was current (-1: none) and where in that
// entry playback stood, in seconds.
struct KeptPlaylist {
    QStringList files;
    int current = -1;
    double position = 0;
};

// The control's play states and open states, numbered as the window's state tables name them.
enum class PlayState : int {
    Undefined = 0,
    Stopped = 1,
    Paused = 2,
    Playing = 3,
    ScanForward = 4,
    ScanReverse = 5,
    Buffering = 6,
    Waiting = 7,
    MediaEnded = 8,
    Transitioning = 9,
    Ready = 10,
};

enum class OpenState : int {
    Undefined = 0,
    PlaylistChanging = 1,
    PlaylistLocating = 2,
    PlaylistConnecting = 3,
    PlaylistLoading = 4,
    PlaylistOpening = 5,
    PlaylistOpenNoMedia = 6,
    PlaylistChanged = 7,
    MediaChanging = 8,
    MediaLocating = 9,
    MediaConnecting = 10,
    MediaLoading = 11,
    MediaOpening = 12,
    MediaOpen = 13,
    BeginCodecAcquisition = 14,
    EndCodecAcquisition = 15,
    BeginLicenseAcquisition = 16,
    EndLicenseAcquisition = 17,
    BeginIndividualization = 18,
    EndIndividualization = 19,
    MediaWaiting = 20,
    OpeningUnknownURL = 21,
};
