#pragma once

// A media item of the real control: the facts the media library probed for one file.
// Items are shared: the playlist may hold the same item more than once, and the current
// item is one of the playlist's. GUI thread only; lookups that fail throw PlayerError.

#include "library/MediaInfo.h"
#include "player/PlayerObjectModel.h"

class PlayerMediaItem : public IPlayerMedia
{
public:
    explicit PlayerMediaItem(MediaInfo info) : m_info(std::move(info)), m_addedName(m_info.name) {}

    const MediaInfo &info() const { return m_info; }
    // The absolute local path the engine is given.
    QString path() const { return m_info.path; }
    bool hasVideo() const { return m_info.hasVideo; }
    // The engine may know the length of a file whose header did not tell it; true when
    // the item learnt it now.
    bool setDurationIfUnknown(double seconds);
    // What names the item where there is no picture: its name (the title tag, else the
    // file's name), then its artist and album, those that it has.
    QStringList nameLines() const;
    // A stream's name follows the title it gives itself while it plays (a radio's changing
    // title); an empty title gives back the name it was added with. True when the name changed.
    bool setStreamTitle(const QString &title);

    QString name() const override { return m_info.name; }
    QString sourceURL() const override { return m_info.sourceURL; }
    double duration() const override { return m_info.duration; }
    // Empty while the duration is unknown.
    QString durationString() const override;
    int imageSourceWidth() const override { return m_info.width; }
    int imageSourceHeight() const override { return m_info.height; }
    int attributeCount() const override { return int(m_info.attributes.size()); }
    QString getAttributeName(int index) const override;
    QString getItemInfo(const QString &attributeName) const override;

private:
    MediaInfo m_info;
    QString m_addedName;
};

using PlayerMediaItemPtr = std::shared_ptr<PlayerMediaItem>;
