/*
 * Carries a viewer's track and delay choices between an open file, the library's short text and
 * the next start of the file. current() gathers them, toText() writes those that say something,
 * fromText() reads them back part by part, and applyTo() merges the tracks into the start's list
 * of changes. applyTo() leaves the delays alone: they stay in the fields for the caller.
 */
#include "engine/session/WatchChoices.h"

#include "engine/mpv/EngineProperties.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// A delay read back: a number within the hour the keys allow, else none.
double delayFrom(const QString &value)
{
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    return ok && std::isfinite(seconds) && std::abs(seconds) <= 3600 ? seconds : 0;
}

} // namespace

QString WatchChoices::toText() const
{
    QStringList parts;
    if (audio)
        parts << QStringLiteral("aid=%1").arg(*audio);
    // The outer optional tells whether a choice is kept, the inner one whether it is a track:
    // subtitles turned off write "sid=no", no choice writes nothing.
    if (subtitle)
        parts << (*subtitle ? QStringLiteral("sid=%1").arg(**subtitle) : QStringLiteral("sid=no"));
    // One decimal is kept, enough for steps of a tenth; 0.32 comes back as 0.3.
    if (subtitleDelay != 0)
        parts << QStringLiteral("sub-delay=%1").arg(subtitleDelay, 0, 'f', 1);
    if (audioDelay != 0)
        parts << QStringLiteral("audio-delay=%1").arg(audioDelay, 0, 'f', 1);
    return parts.join(u';');
}

WatchChoices WatchChoices::fromText(const QString &text)
{
    WatchChoices choices;
    for (const QString &part : text.split(u';', Qt::SkipEmptyParts)) {
        const QString name = part.section(u'=', 0, 0);
        const QString value = part.section(u'=', 1);
        bool ok = false;
        if (name == QLatin1String("aid")) {
            const qint64 id = value.toLongLong(&ok);
            if (ok && id > 0)
                choices.audio = id;
        } else if (name == QLatin1String("sid")) {
            const qint64 id = value.toLongLong(&ok);
            // An empty inner optional is a choice of its own here. Assigning std::nullopt would
            // clear the outer one instead, and the file's start would choose again.
            if (value == QLatin1String("no"))
                choices.subtitle = std::optional<qint64>();
            else if (ok && id > 0)
                choices.subtitle = std::optional<qint64>(id);
        } else if (name == QLatin1String("sub-delay")) {
            choices.subtitleDelay = delayFrom(value);
        } else if (name == QLatin1String("audio-delay")) {
            choices.audioDelay = delayFrom(value);
        }
    }
    return choices;
}

WatchChoices WatchChoices::current(const MediaTracks &tracks, double subtitleDelay, double audioDelay)
{
    WatchChoices choices;
    if (const TrackId audio = Tracks::selected(tracks, MediaTrack::Type::Audio))
        choices.audio = *audio;
    // Without this test a file that has no subtitles would be kept as if the viewer had turned
    // them off.
    if (std::any_of(tracks.cbegin(), tracks.cend(), [](const MediaTrack &t) { return t.type == MediaTrack::Type::Subtitle; }))
        choices.subtitle = Tracks::selected(tracks, MediaTrack::Type::Subtitle);
    choices.subtitleDelay = subtitleDelay;
    choices.audioDelay = audioDelay;
    return choices;
}

void WatchChoices::applyTo(QList<QPair<QByteArray, QString>> &changes, const MediaTracks &tracks) const
{
    const auto has = [&tracks](MediaTrack::Type type, qint64 id) {
        // The type is compared along with the id, so that a subtitle track with the same number
        // does not pass for a kept audio track.
        return std::any_of(tracks.cbegin(), tracks.cend(), [&](const MediaTrack &t) { return t.type == type && t.id == id; });
    };
    const auto replace = [&changes](const QByteArray &name, const QString &value) {
        // The start's own entry goes first, so that the name stands in the list once, with the
        // kept value.
        changes.erase(std::remove_if(changes.begin(), changes.end(), [&](const auto &c) { return c.first == name; }),
                      changes.end());
        changes.append({name, value});
    };
    if (audio && has(MediaTrack::Type::Audio, *audio))
        replace(QByteArray(EngineProperty::audioTrack), QString::number(*audio));
    // Off needs no track to be there, so it is applied to whatever tracks the file has.
    if (subtitle && (!*subtitle || has(MediaTrack::Type::Subtitle, **subtitle)))
        replace(QByteArray(EngineProperty::subtitleTrack), *subtitle ? QString::number(**subtitle) : QStringLiteral("no"));
}
