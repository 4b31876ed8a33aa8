/*
 * Sorts text into web streams, other addresses and plain names by one shared pattern; text without
 * a scheme and "://" is not refused.
 */
#include "player/StreamAddress.h"

#include <QRegularExpression>
#include <QUrl>

namespace StreamAddress {

namespace {

// A scheme as RFC 3986 spells it, then "://".
const QRegularExpression &addressPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    return pattern;
}

} // namespace

bool isStream(const QString &text)
{
    if (!addressPattern().match(text).hasMatch())
        return false;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool isAddress(const QString &text)
{
    return addressPattern().match(text).hasMatch();
}

bool isRefused(const QString &text)
{
    const auto match = addressPattern().match(text);
    return match.hasMatch() && match.captured(1).compare(u"file", Qt::CaseInsensitive) != 0 && !isStream(text);
}

QString refusal(const QString &text)
{
    // Expects text that matches the pattern; otherwise the scheme shown is empty.
    const QString scheme = addressPattern().match(text).captured(1);
    return QStringLiteral("「%1」のアドレスは開けません。開けるのは http と https のアドレスだけです: %2").arg(scheme, text);
}

} // namespace StreamAddress
