#include "engine/mpv/ResolvedAddress.h"

#include "player/StreamAddress.h"

#include <QList>
#include <QRegularExpression>

namespace ResolvedAddress {

namespace {

constexpr char editListPrefix[] = "edl://";

// The scheme an address starts with ("name:"), empty when it has none.
QString schemeOf(const QByteArray &address)
{
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    return pattern.match(QString::fromUtf8(address.left(64))).captured(1);
}

QString refusalOf(const QByteArray &address)
{
    const QString scheme = schemeOf(address);
    const QString shown = QString::fromUtf8(address.left(120));
    if (scheme.isEmpty())
        return QStringLiteral("ページの中身は http と https 以外の場所を指しているため開けません: %1").arg(shown);
    return QStringLiteral("ページの中身は「%1」のアドレスを指しているため開けません。開けるのは http と https のアドレスだけです: %2")
        .arg(scheme, shown);
}

// One entry of an edit list: its parameters in order, each (name, value); a positional one
// has an empty name.
using Entry = QList<std::pair<QByteArray, QByteArray>>;

// The entries of an edit list's text, as the engine reads it: entries end at ';' or a line
// break, parameters at ','; a value is either plain (up to the next ',' ';' or line break) or
// "%length%" followed by that many bytes. Nothing when the text is not well formed: what the
// engine could read another way is not opened.
std::optional<QList<Entry>> editListEntries(QByteArray text)
{
    QList<Entry> entries;
    qsizetype at = 0;
    while (at < text.size()) {
        const char c = text.at(at);
        if (c == ';' || c == '\n') {
            ++at;
            continue;
        }
        if (c == '#') { // a comment line (the header "# mpv EDL v0")
            const qsizetype end = text.indexOf('\n', at);
            at = end < 0 ? text.size() : end + 1;
            continue;
        }
        Entry entry;
        while (true) {
            QByteArray name;
            qsizetype next = at;
            while (next < text.size() && !QByteArrayView("=%,;\n").contains(text.at(next)))
                ++next;
            if (next > at && next < text.size() && text.at(next) == '=') {
                name = text.mid(at, next - at);
                at = next + 1;
            }
            QByteArray value;
            if (at < text.size() && text.at(at) == '%') {
                const qsizetype close = text.indexOf('%', at + 1);
                if (close < 0)
                    return std::nullopt;
                bool ok = false;
                const qsizetype length = text.mid(at + 1, close - at - 1).toLongLong(&ok);
                if (!ok || length < 0 || length > text.size() - close - 1)
                    return std::nullopt;
                value = text.mid(close + 1, length);
                at = close + 1 + length;
            } else {
                qsizetype end = at;
                while (end < text.size() && !QByteArrayView(",;\n").contains(text.at(end)))
                    ++end;
                value = text.mid(at, end - at);
                at = end;
            }
            entry.append({name, value});
            if (at < text.size() && text.at(at) == ',') {
                ++at;
                continue;
            }
            break;
        }
        entries.append(entry);
    }
    return entries;
}

// Every address an edit list opens: the file of each part, and the initialization segment of
// a fragmented stream. Nothing when it cannot be read.
std::optional<QList<QByteArray>> editListAddresses(const QByteArray &list)
{
    const auto entries = editListEntries(list.mid(qsizetype(sizeof(editListPrefix)) - 1));
    if (!entries)
        return std::nullopt;
    QList<QByteArray> addresses;
    for (const Entry &entry : *entries) {
        if (entry.isEmpty())
            continue;
        const bool header = entry.first().first.isEmpty() && entry.first().second.startsWith('!');
        for (qsizetype i = 0; i < entry.size(); ++i) {
            const auto &[name, value] = entry.at(i);
            if (header ? name == "init" : (name == "file" || (i == 0 && name.isEmpty())))
                addresses.append(value);
        }
    }
    return addresses;
}

} // namespace

std::optional<QString> refusal(const QByteArray &resolved)
{
    if (!resolved.startsWith(editListPrefix)) {
        if (StreamAddress::isStream(QString::fromUtf8(resolved)))
            return std::nullopt;
        return refusalOf(resolved);
    }
    const auto addresses = editListAddresses(resolved);
    if (!addresses || addresses->isEmpty())
        return refusalOf(resolved);
    for (const QByteArray &address : *addresses) {
        if (!StreamAddress::isStream(QString::fromUtf8(address)))
            return refusalOf(address);
    }
    return std::nullopt;
}

} // namespace ResolvedAddress
