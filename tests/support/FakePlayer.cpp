/*
 * Answers the player's object model from plain fields of one FakePlayer. The small classes here
 * hold no state of their own: each getter of the player hands out a fresh one with a pointer back,
 * so two of them see the same values and neither may be used after the player is gone. Their
 * members go through FakePlayer::call before they touch a field, so a call that is made to fail is
 * still logged but leaves the state as it was. Media do the same through their owner, when they
 * have one.
 */
#include "FakePlayer.h"

#include <algorithm>

namespace {

class Controls : public IPlayerControls
{
public:
    explicit Controls(FakePlayer *p) : p(p) {}
    FakePlayer *p;

    void play() override { p->call(QStringLiteral("controls.play")); }
    void pause() override { p->call(QStringLiteral("controls.pause")); }
    void stop() override { p->call(QStringLiteral("controls.stop")); }
    void next() override { p->call(QStringLiteral("controls.next")); }
    void previous() override { p->call(QStringLiteral("controls.previous")); }
    double currentPosition() const override
    {
        p->call(QStringLiteral("controls.currentPosition"));
        return p->position;
    }
    void setCurrentPosition(double seconds) override
    {
        p->call(QStringLiteral("controls.setCurrentPosition"), QString::number(seconds));
        // Moves the number only: positionText stays as the test set it, so the two can disagree.
        p->position = seconds;
    }
    QString currentPositionString() const override
    {
        p->call(QStringLiteral("controls.currentPositionString"));
        return p->positionText;
    }
    PlayerMediaPtr currentItem() const override
    {
        p->call(QStringLiteral("controls.currentItem"));
        return p->currentItemValue;
    }
    void setCurrentItem(const PlayerMediaPtr &item) override
    {
        // The log names the item by its place in the playlist, or "?" when it is not there. The
        // loop runs to the end, so for an item listed twice, at 0 and 3, it logs 3, while cueItem
        // logs the first place. An item outside the playlist is accepted all the same, and
        // currentIndexValue is not touched.
        QString which = QStringLiteral("?");
        for (size_t i = 0; i < p->playlist.size(); ++i)
            if (p->playlist[i] == item)
                which = QString::number(i);
        p->call(QStringLiteral("controls.setCurrentItem"), which);
        p->currentItemValue = item;
    }
    bool isAvailable(const QString &name) const override
    {
        p->call(QStringLiteral("controls.isAvailable"), name);
        return p->available.value(name, false);
    }
    qint64 currentEntry() const override
    {
        p->call(QStringLiteral("controls.currentEntry"));
        return p->entryValue;
    }
};

class Settings : public IPlayerSettings
{
public:
    explicit Settings(FakePlayer *p) : p(p) {}
    FakePlayer *p;

    // The name is the log's suffix: get("volume", ...) is logged as "settings.volume",
    // set("Volume", ...) as "settings.setVolume". These are the names to put in failAt.
    template<typename T>
    T get(const char *name, T value) const
    {
        p->call(QStringLiteral("settings.") + QLatin1String(name));
        return value;
    }
    // The new value is not logged, so a test reads it from the field. Field and value must have
    // the same type, as T is deduced from both.
    template<typename T>
    void set(const char *name, T &field, T value)
    {
        p->call(QStringLiteral("settings.set") + QLatin1String(name));
        field = value;
    }

    bool autoStart() const override { return get("autoStart", p->autoStartValue); }
    void setAutoStart(bool on) override { set("AutoStart", p->autoStartValue, on); }
    bool mute() const override { return get("mute", p->muteValue); }
    void setMute(bool on) override { set("Mute", p->muteValue, on); }
    bool enableErrorDialogs() const override { return get("enableErrorDialogs", p->errorDialogsValue); }
    void setEnableErrorDialogs(bool on) override { set("EnableErrorDialogs", p->errorDialogsValue, on); }
    int balance() const override { return get("balance", p->balanceValue); }
    void setBalance(int v) override { set("Balance", p->balanceValue, v); }
    int playCount() const override { return get("playCount", p->playCountValue); }
    void setPlayCount(int v) override { set("PlayCount", p->playCountValue, v); }
    int volume() const override { return get("volume", p->volumeValue); }
    void setVolume(int v) override { set("Volume", p->volumeValue, v); }
    double rate() const override { return get("rate", p->rateValue); }
    void setRate(double v) override { set("Rate", p->rateValue, v); }
    bool isAvailable(const QString &name) const override
    {
        p->call(QStringLiteral("settings.isAvailable"), name);
        // Rate is the one setting that can be available; any other name gives false, whatever the
        // available table of the controls holds.
        return name == QLatin1String("Rate") && p->rateAvailable;
    }
    bool getMode(const QString &mode) const override
    {
        p->call(QStringLiteral("settings.getMode"), mode);
        // Reading a mode that is not in the table throws, while setMode adds it: after
        // setMode("x", true), getMode("x") answers true.
        if (!p->modes.contains(mode))
            throw PlayerError(QStringLiteral("不明なモードです: %1").arg(mode));
        return p->modes.value(mode);
    }
    void setMode(const QString &mode, bool on) override
    {
        // Logs the mode but not the value, so switching shuffle on and off leaves the same entry,
        // "settings.setMode(shuffle)", twice.
        p->call(QStringLiteral("settings.setMode"), mode);
        p->modes[mode] = on;
    }
};

class Collection : public IPlayerMediaCollection
{
public:
    explicit Collection(FakePlayer *p) : p(p) {}
    FakePlayer *p;

    PlayerMediaPtr add(const QString &path) override
    {
        // Counted before the call that may throw, so a failed add uses up its turn too. With
        // addsReady at 2, isAddReady() turns false after two adds, failed or not; add itself does
        // not check it.
        ++p->addsTaken;
        p->call(QStringLiteral("mediaCollection.add"), path);
        if (p->makeMedia)
            return p->makeMedia(path);
        // The name is what follows the last slash: "/music/a.mp3" gives "a.mp3".
        return p->newMedia(path.section(u'/', -1), path);
    }
};

class Playlist : public IPlayerPlaylist
{
public:
    explicit Playlist(FakePlayer *p) : p(p) {}
    FakePlayer *p;

    int count() const override
    {
        p->call(QStringLiteral("playlist.count"));
        return int(p->playlist.size());
    }
    PlayerMediaPtr Item(int index) const override
    {
        p->call(QStringLiteral("playlist.Item"), QString::number(index));
        // The sign is tested before the cast to size_t, and a bad index throws PlayerError, as an
        // injected failure does, instead of reading outside the vector.
        if (index < 0 || size_t(index) >= p->playlist.size())
            throw PlayerError(QStringLiteral("プレイリストの番号が範囲外です: %1").arg(index));
        return p->playlist[size_t(index)];
    }
    void appendItem(const PlayerMediaPtr &media) override
    {
        p->call(QStringLiteral("playlist.appendItem"));
        p->playlist.push_back(media);
    }
    void removeItem(const PlayerMediaPtr &media) override
    {
        p->call(QStringLiteral("playlist.removeItem"));
        for (auto it = p->playlist.begin(); it != p->playlist.end(); ++it) {
            if (*it == media) {
                // Removes the first match only, so an item listed twice stays once. The return
                // must follow at once, because erase invalidates the iterator the loop would
                // advance.
                p->playlist.erase(it);
                return;
            }
        }
        throw PlayerError(QStringLiteral("プレイリストにない項目です。"));
    }
};

} // namespace

// Without an owner a media answers straight from its fields: nothing is logged and no failure can
// be injected. The same holds for the other readers below.
QString FakeMedia::name() const
{
    if (owner)
        owner->call(QStringLiteral("media.name"));
    return nameValue;
}

QString FakeMedia::sourceURL() const
{
    if (owner)
        owner->call(QStringLiteral("media.sourceURL"));
    return url;
}

double FakeMedia::duration() const
{
    if (owner)
        owner->call(QStringLiteral("media.duration"));
    return durationValue;
}

QString FakeMedia::durationString() const
{
    if (owner)
        owner->call(QStringLiteral("media.durationString"));
    return durationText;
}

int FakeMedia::imageSourceWidth() const
{
    if (owner)
        owner->call(QStringLiteral("media.imageSourceWidth"));
    return width;
}

int FakeMedia::imageSourceHeight() const
{
    if (owner)
        owner->call(QStringLiteral("media.imageSourceHeight"));
    return height;
}

int FakeMedia::attributeCount() const
{
    if (owner)
        owner->call(QStringLiteral("media.attributeCount"));
    // Only -1 stands for the real size; any other number is returned as it is, even -2. A test can
    // so announce 5 attributes while the list holds 2, and getAttributeName(2) then throws, since
    // it checks against the list.
    return countValue >= 0 || countValue < -1 ? countValue : int(attributes.size());
}

QString FakeMedia::getAttributeName(int index) const
{
    if (owner)
        owner->call(QStringLiteral("media.getAttributeName"), QString::number(index));
    if (index < 0 || index >= attributes.size())
        throw PlayerError(QStringLiteral("属性の番号が範囲外です: %1").arg(index));
    return attributes[index].first;
}

QString FakeMedia::getItemInfo(const QString &attributeName) const
{
    if (owner)
        owner->call(QStringLiteral("media.getItemInfo"), attributeName);
    // The first attribute of that name wins, compared with case; a missing one throws and does not
    // give an empty string.
    for (const auto &attribute : attributes)
        if (attribute.first == attributeName)
            return attribute.second;
    throw PlayerError(QStringLiteral("属性がありません: %1").arg(attributeName));
}

FakePlayer::FakePlayer(QWidget *parent)
    : TMediaPlayerControl(parent)
{
}

// The media reports to this player but is not put anywhere: the caller adds it to the playlist or
// sets it as current.
std::shared_ptr<FakeMedia> FakePlayer::newMedia(const QString &name, const QString &url)
{
    auto media = std::make_shared<FakeMedia>(this);
    media->nameValue = name;
    media->url = url;
    return media;
}

// Counts by the bare name, whatever the argument. With "media.name" in failAt and 2 for it in
// failOnNth, the first call passes, the second throws and the third passes again. If failAt holds
// "playlist.Item(2)" instead, the n-th call of playlist.Item must also be the one with index 2, or
// nothing throws.
void FakePlayer::call(const QString &name, const QString &argument)
{
    // Null, not empty, means no argument: an empty but non-null string is logged as "name()".
    const QString entry = argument.isNull() ? name : name + u'(' + argument + u')';
    log.append(entry);
    const int n = ++m_calls[name];
    const bool named = failAt.contains(name) || failAt.contains(entry);
    if (named && (!failOnNth.contains(name) || failOnNth.value(name) == n))
        throw PlayerError(QStringLiteral("テスト用の失敗: %1").arg(entry));
}

// Taking the object is a call of its own: controls()->play() logs "player.controls" and then
// "controls.play", and either can fail.
std::shared_ptr<IPlayerControls> FakePlayer::controls()
{
    call(QStringLiteral("player.controls"));
    return std::make_shared<Controls>(this);
}

std::shared_ptr<IPlayerSettings> FakePlayer::settings()
{
    call(QStringLiteral("player.settings"));
    return std::make_shared<Settings>(this);
}

PlayerMediaPtr FakePlayer::currentMedia()
{
    call(QStringLiteral("player.currentMedia"));
    return current;
}

std::shared_ptr<IPlayerMediaCollection> FakePlayer::mediaCollection()
{
    call(QStringLiteral("player.mediaCollection"));
    return std::make_shared<Collection>(this);
}

std::shared_ptr<IPlayerPlaylist> FakePlayer::currentPlaylist()
{
    call(QStringLiteral("player.currentPlaylist"));
    return std::make_shared<Playlist>(this);
}

QString FakePlayer::versionInfo()
{
    call(QStringLiteral("player.versionInfo"));
    return versionText;
}

// Item 2 at 12.5 seconds is logged as "player.cueItem(2, 12.5)". The seconds go to the log alone,
// position keeps its value, and no index change is emitted. An item outside the playlist becomes
// current with index -1.
void FakePlayer::cueItem(const PlayerMediaPtr &item, double seconds)
{
    const auto at = std::find(playlist.begin(), playlist.end(), item);
    const QString which = at == playlist.end() ? QStringLiteral("?") : QString::number(at - playlist.begin());
    call(QStringLiteral("player.cueItem"), which + QStringLiteral(", ") + QString::number(seconds));
    currentItemValue = item;
    currentIndexValue = at == playlist.end() ? -1 : int(at - playlist.begin());
}

void FakePlayer::setFullScreenVideo(bool on)
{
    call(QStringLiteral("player.setFullScreenVideo"), on ? QStringLiteral("true") : QStringLiteral("false"));
    fullScreen = on;
}

QString FakePlayer::status()
{
    call(QStringLiteral("player.status"));
    return statusText;
}
