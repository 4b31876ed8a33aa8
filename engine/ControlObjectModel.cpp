// The real control's object model: small objects that forward to the control while it lives.
// The window holds them for the length of one command; one that outlives the control throws.

#include "engine/MpvPlayerControl.h"

#include <QPointer>

namespace {

MpvPlayerControl &alive(const QPointer<MpvPlayerControl> &control)
{
    if (!control)
        throw PlayerError(QStringLiteral("プレイヤーはすでに閉じられています。"));
    return *control;
}

} // namespace

class ControlsImpl : public IPlayerControls
{
public:
    explicit ControlsImpl(MpvPlayerControl *c) : c(c) {}
    void play() override { alive(c).play(); }
    void pause() override { alive(c).pause(); }
    void stop() override { alive(c).stop(); }
    void next() override { alive(c).next(); }
    void previous() override { alive(c).previous(); }
    double currentPosition() const override { return alive(c).position(); }
    void setCurrentPosition(double seconds) override { alive(c).seek(seconds); }
    QString currentPositionString() const override { return alive(c).positionString(); }
    PlayerMediaPtr currentItem() const override { return alive(c).currentMedia(); }
    void setCurrentItem(const PlayerMediaPtr &item) override { alive(c).setCurrentItem(item); }
    bool isAvailable(const QString &name) const override { return alive(c).controlAvailable(name); }
    qint64 currentEntry() const override { return alive(c).currentEntry(); }

private:
    QPointer<MpvPlayerControl> c;
};

class SettingsImpl : public IPlayerSettings
{
public:
    explicit SettingsImpl(MpvPlayerControl *c) : c(c) {}
    bool autoStart() const override { return alive(c).m_autoStart; }
    void setAutoStart(bool on) override { alive(c).setAutoStart(on); }
    bool mute() const override { return alive(c).m_mute; }
    void setMute(bool on) override { alive(c).setMute(on); }
    bool enableErrorDialogs() const override { return alive(c).m_errorDialogs; }
    void setEnableErrorDialogs(bool on) override { alive(c).m_errorDialogs = on; }
    int balance() const override { return alive(c).m_balance; }
    void setBalance(int balance) override { alive(c).setBalance(balance); }
    int playCount() const override { return alive(c).m_queue.playCount(); }
    void setPlayCount(int count) override { alive(c).setPlayCount(count); }
    int volume() const override { return alive(c).m_volume; }
    void setVolume(int volume) override { alive(c).setVolume(volume); }
    double rate() const override { return alive(c).m_rate; }
    void setRate(double rate) override { alive(c).setRate(rate); }
    bool isAvailable(const QString &name) const override
    {
        // The engine changes the speed of any file, playing or not, keeping the pitch.
        alive(c);
        return name == QLatin1String("Rate");
    }
    bool getMode(const QString &mode) const override { return alive(c).mode(mode); }
    void setMode(const QString &mode, bool on) override { alive(c).setMode(mode, on); }

private:
    QPointer<MpvPlayerControl> c;
};

class PlaylistImpl : public IPlayerPlaylist
{
public:
    explicit PlaylistImpl(MpvPlayerControl *c) : c(c) {}
    int count() const override { return alive(c).m_queue.count(); }
    PlayerMediaPtr Item(int index) const override { return alive(c).m_queue.at(index); }
    void appendItem(const PlayerMediaPtr &media) override { alive(c).appendItem(media); }
    void removeItem(const PlayerMediaPtr &media) override { alive(c).removeItem(media); }

private:
    QPointer<MpvPlayerControl> c;
};

class CollectionImpl : public IPlayerMediaCollection
{
public:
    explicit CollectionImpl(MpvPlayerControl *c) : c(c) {}
    PlayerMediaPtr add(const QString &path) override { return alive(c).addToLibrary(path); }

private:
    QPointer<MpvPlayerControl> c;
};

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
