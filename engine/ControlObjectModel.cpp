// The real control's object model: small objects that forward to the control while it lives.
// The window holds them for the length of one command; one that outlives the control throws.

#include "engine/MpvPlayerControl.h"
#include "engine/session/PlaybackSession.h"
#include "engine/settings/ControlSettings.h"

#include <QPointer>

namespace {

// A QPointer turns null when the control it watches is destroyed, so this check is what makes a
// late call throw PlayerError instead of reaching freed memory. The classes below get at the
// control through here, on each call.
MpvPlayerControl &alive(const QPointer<MpvPlayerControl> &control)
{
    if (!control)
        throw PlayerError(QStringLiteral("プレイヤーはすでに閉じられています。"));
    return *control;
}

// Commands and position go to the session. The current item and entry are read from the session's
// queue, but the item is changed through the session and not on the queue directly.
class ControlsImpl : public IPlayerControls
{
public:
    explicit ControlsImpl(MpvPlayerControl *c) : c(c) {}
    void play() override { session().play(); }
    void pause() override { session().pause(); }
    void stop() override { session().stop(); }
    void next() override { session().next(); }
    void previous() override { session().previous(); }
    double currentPosition() const override { return session().position(); }
    void setCurrentPosition(double seconds) override { session().seek(seconds); }
    QString currentPositionString() const override { return session().positionString(); }
    PlayerMediaPtr currentItem() const override { return session().queue().current(); }
    void setCurrentItem(const PlayerMediaPtr &item) override { session().setCurrentItem(item); }
    bool isAvailable(const QString &name) const override { return session().isAvailable(name); }
    qint64 currentEntry() const override { return session().queue().currentEntry(); }

private:
    // Looked up again for each call and not stored: the session belongs to the control and ends
    // with it.
    PlaybackSession &session() const { return alive(c).session(); }
    QPointer<MpvPlayerControl> c;
};

// Brings two owners together under one interface: start behaviour, play count and modes live in
// the session, while sound, speed and error dialogs live in ControlSettings. The play count is
// read from the queue but set through the session.
class SettingsImpl : public IPlayerSettings
{
public:
    explicit SettingsImpl(MpvPlayerControl *c) : c(c) {}
    bool autoStart() const override { return session().autoStart(); }
    void setAutoStart(bool on) override { session().setAutoStart(on); }
    bool mute() const override { return settings().mute(); }
    void setMute(bool on) override { settings().setMute(on); }
    bool enableErrorDialogs() const override { return settings().errorDialogs(); }
    void setEnableErrorDialogs(bool on) override { settings().setErrorDialogs(on); }
    int balance() const override { return settings().balance(); }
    void setBalance(int balance) override { settings().setBalance(balance); }
    int playCount() const override { return session().queue().playCount(); }
    void setPlayCount(int count) override { session().setPlayCount(count); }
    int volume() const override { return settings().volume(); }
    void setVolume(int volume) override { settings().setVolume(volume); }
    double rate() const override { return settings().rate(); }
    void setRate(double rate) override { settings().setRate(rate); }
    bool isAvailable(const QString &name) const override
    {
        // The engine changes the speed of any file, playing or not, keeping the pitch.
        alive(c);
        // The call above is made for its throw alone, so that a closed control does not answer.
        // The match is exact and case-sensitive: "Rate" gives true, "rate" and "Volume" give
        // false.
        return name == QLatin1String("Rate");
    }
    bool getMode(const QString &mode) const override { return session().mode(mode); }
    void setMode(const QString &mode, bool on) override { session().setMode(mode, on); }

private:
    PlaybackSession &session() const { return alive(c).session(); }
    ControlSettings &settings() const { return alive(c).controlSettings(); }
    QPointer<MpvPlayerControl> c;
};

// Reads go straight to the queue, changes go through the session.
class PlaylistImpl : public IPlayerPlaylist
{
public:
    explicit PlaylistImpl(MpvPlayerControl *c) : c(c) {}
    int count() const override { return session().queue().count(); }
    PlayerMediaPtr Item(int index) const override { return session().queue().at(index); }
    void appendItem(const PlayerMediaPtr &media) override { session().append(media); }
    void removeItem(const PlayerMediaPtr &media) override { session().remove(media); }

private:
    PlaybackSession &session() const { return alive(c).session(); }
    QPointer<MpvPlayerControl> c;
};

// Adding here makes a library entry only; the item enters the playlist by a separate appendItem(),
// as playFromLibrary() does.
class CollectionImpl : public IPlayerMediaCollection
{
public:
    explicit CollectionImpl(MpvPlayerControl *c) : c(c) {}
    PlayerMediaPtr add(const QString &path) override { return alive(c).addToLibrary(path); }

private:
    QPointer<MpvPlayerControl> c;
};

} // namespace

// Each call makes a new object that holds nothing but its weak pointer, so two results differ as
// pointers yet show the same state. Holding one does not keep the control alive. The same goes for
// the three below.
std::shared_ptr<IPlayerControls> MpvPlayerControl::controls()
{
    return std::make_shared<ControlsImpl>(this);
}

std::shared_ptr<IPlayerSettings> MpvPlayerControl::settings()
{
    return std::make_shared<SettingsImpl>(this);
}

std::shared_ptr<IPlayerMediaCollection> MpvPlayerControl::mediaCollection()
{
    return std::make_shared<CollectionImpl>(this);
}

std::shared_ptr<IPlayerPlaylist> MpvPlayerControl::currentPlaylist()
{
    return std::make_shared<PlaylistImpl>(this);
}
