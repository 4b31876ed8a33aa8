/*
 * Holds one file's probed facts and lets two be filled in later: the length, once, and the name,
 * repeatedly. A duration of zero or less means unknown throughout.
 */
#include "engine/PlayerMediaItem.h"

#include <algorithm>
#include <cmath>

bool PlayerMediaItem::setDurationIfUnknown(double seconds)
{
    // The first usable length wins; NaN, infinity, zero and negatives change nothing, so a later
    // call can still supply one.
    if (m_info.duration > 0 || !std::isfinite(seconds) || seconds <= 0)
        return false;
    m_info.duration = seconds;
    // The fact the probe would have listed, as the library keeps it.
    const QString name = QStringLiteral("Duration");
    const bool listed = std::any_of(m_info.attributes.cbegin(), m_info.attributes.cend(),
                                    [&](const auto &attribute) { return attribute.first == name; });
    // getItemInfo returns the first match, so a second entry would stay hidden behind it. 12.5 is
    // stored as "12.500".
    if (!listed)
        m_info.attributes.append({name, QString::number(seconds, 'f', 3)});
    return true;
}

bool PlayerMediaItem::setStreamTitle(const QString &title)
{
    // m_addedName stays untouched, so the way back survives every title change.
    const QString name = title.isEmpty() ? m_addedName : title;
    if (name == m_info.name)
        return false;
    m_info.name = name;
    return true;
}

QString PlayerMediaItem::durationString() const
{
    if (m_info.duration <= 0)
        return {};
    return formatClock(m_info.duration);
}

QString PlayerMediaItem::getAttributeName(int index) const
{
    if (index < 0 || index >= m_info.attributes.size())
        throw PlayerError(QStringLiteral("属性の番号 %1 は範囲外です (0 から %2 まで)。")
                              .arg(index)
                              .arg(m_info.attributes.size() - 1));
    return m_info.attributes.at(index).first;
}

QString PlayerMediaItem::getItemInfo(const QString &attributeName) const
{
    for (const auto &attribute : m_info.attributes) {
        // Case counts here, unlike in nameLines.
        if (attribute.first == attributeName)
            return attribute.second;
    }
    throw PlayerError(QStringLiteral("このメディアに属性「%1」はありません。").arg(attributeName));
}

QStringList PlayerMediaItem::nameLines() const
{
    QStringList lines{name()};
    // The outer loop puts artist before album, whatever the attribute order.
    for (const char *tag : {"artist", "album"}) {
        for (const auto &attr : m_info.attributes) {
            // A blank value does not end the search: "ARTIST" holding spaces, then "artist"
            // holding "X", gives "X".
            if (attr.first.compare(QLatin1String(tag), Qt::CaseInsensitive) == 0 && !attr.second.trimmed().isEmpty()) {
                lines.append(attr.second.trimmed());
                break;
            }
        }
    }
    return lines;
}
