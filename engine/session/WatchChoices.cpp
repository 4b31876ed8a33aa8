#include "engine/session/WatchChoices.h"

#include <QStringList>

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
    if (subtitle)
        parts << (*subtitle ? QStringLiteral("sid=%1").arg(**subtitle) : QStringLiteral("sid=no"));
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
