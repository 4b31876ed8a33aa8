#pragma once

// A test double of the media player control: it keeps a plain state that tests set, logs
// every member call in order ("controls.play", "media.name", ...), and throws PlayerError
// at any call named in failAt, so a failure can be injected at any read.

#include "player/MediaPlayerControl.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QStringList>

#include <functional>
#include <vector>

class FakePlayer;

class FakeMedia : public IPlayerMedia
{
public:
    explicit FakeMedia(FakePlayer *owner = nullptr) : owner(owner) {}

    FakePlayer *owner;
    QString nameValue;
    QString url;
    double durationValue = 0;
    QString durationText;
    int width = 0;
    int height = 0;
    int countValue = -1; // -1: the number of attributes
    QList<QPair<QString, QString>> attributes;

    QString name() const override;
    QString sourceURL() const override;
    double duration() const override;
    QString durationString() const override;
    int imageSourceWidth() const override;
    int imageSourceHeight() const override;
    int attributeCount() const override;
    QString getAttributeName(int index) const override;
    QString getItemInfo(const QString &attributeName) const override;
};

class FakePlayer : public TMediaPlayerControl
{
    Q_OBJECT

public:
    explicit FakePlayer(QWidget *parent = nullptr);

    // Every call, in order: "controls.play", "playlist.Item(2)", "media.name", ...
    QStringList log;
    // Calls that throw instead of answering; a name as it appears in the log, without the
    // argument ("playlist.Item") or with it ("settings.getMode(shuffle)").
    QSet<QString> failAt;
    // Throw at the n-th call (counted from 1) of a name only; empty: at every call.
    QHash<QString, int> failOnNth;

    // State the object model answers from.
    QString versionText = QStringLiteral("FakePlayer 1.0");
    QString statusText;
    std::shared_ptr<FakeMedia> current;
    std::vector<PlayerMediaPtr> playlist;
    PlayerMediaPtr currentItemValue;
    double position = 0;
    QString positionText;
    QHash<QString, bool> available; // controls.isAvailable
    qint64 entryValue = -1;         // controls.currentEntry
    bool autoStartValue = true;
    bool muteValue = false;
    bool errorDialogsValue = false;
    int balanceValue = 0;
    int playCountValue = 1;
    int volumeValue = 50;
    double rateValue = 1.0;
    bool fullScreen = false;
    bool rateAvailable = true;
    QHash<QString, bool> modes{
        {QStringLiteral("loop"), false}, {QStringLiteral("shuffle"), false}, {QStringLiteral("loopTrack"), false}};
    // What mediaCollection.add makes of a path; by default a FakeMedia named after it.
    std::function<PlayerMediaPtr(const QString &path)> makeMedia;

    std::shared_ptr<FakeMedia> newMedia(const QString &name, const QString &url);

    // Bulk adds, not logged: -1, every announced add is ready at once; n, only the first n
    // adds after an announcement are, until releaseAdds() lets more through.
    int addsReady = -1;
    int addsTaken = 0;
    QStringList announced;
    void releaseAdds(int n)
    {
        addsReady += n;
        Q_EMIT AddReady();
    }
    void announceAdds(const QStringList &paths) override
    {
        announced = paths;
        addsTaken = 0;
    }
    bool isAddReady() override { return addsReady < 0 || addsTaken < addsReady; }

    // The index of the current entry, not logged: tests set it and raise the change.
    int currentIndexValue = -1;
    int currentIndex() const override { return currentIndexValue; }
    void raiseCurrentIndex(int index)
    {
        currentIndexValue = index;
        Q_EMIT currentIndexChanged();
    }

    // Logs the call and throws when it is to fail.
    void call(const QString &name, const QString &argument = QString());

    std::shared_ptr<IPlayerControls> controls() override;
    std::shared_ptr<IPlayerSettings> settings() override;
    PlayerMediaPtr currentMedia() override;
    std::shared_ptr<IPlayerMediaCollection> mediaCollection() override;
    std::shared_ptr<IPlayerPlaylist> currentPlaylist() override;
    QString versionInfo() override;
    QString status() override;
    bool isFullScreenVideo() const override { return fullScreen; }
    void setFullScreenVideo(bool on) override;
    // Only logged: what the real control would say on its picture.
    void keyActed(KeyAction action) override { log << QStringLiteral("player.keyActed(%1)").arg(int(action)); }

    // The playlist the double says it kept (not logged: the window asks as it starts), and
    // the cue, logged as "player.cueItem(<index in the playlist>, <seconds>)".
    KeptPlaylist kept;
    KeptPlaylist keptPlaylist() override { return kept; }
    void cueItem(const PlayerMediaPtr &item, double seconds) override;

    // Raise the control's events as the real one would.
    void raiseOpenState(int s) { Q_EMIT OpenStateChange(s); }
    void raisePlayState(int s) { Q_EMIT PlayStateChange(s); }
    void raiseStatus() { Q_EMIT StatusChange(); }
    void raiseMediaChange(const PlayerObjectPtr &item) { Q_EMIT MediaChange(item); }
    void raiseClick() { Q_EMIT Click(1, 0, 10, 10); }
    void raiseAvailability() { Q_EMIT availabilityChanged(); }
    void raiseSeeked() { Q_EMIT seeked(); }

private:
    QHash<QString, int> m_calls;
};
