#include "engine/view/Screenshots.h"

#include "engine/EngineLog.h"
#include "engine/mpv/EngineErrors.h"
#include "engine/mpv/EngineProperties.h"
#include "engine/mpv/PlaybackEngine.h"
#include "player/LocalPath.h"
#include "player/PlayerObjectModel.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

namespace {

// Bytes of a name's title part: with the time and the extension, well inside the 255 bytes
// of a name that Linux file systems take.
constexpr int TitleBytes = 180;

QString safeTitle(const QString &title)
{
    QString safe;
    safe.reserve(title.size());
    for (const QChar c : title) {
        // A separator would make a folder of the name; control and format characters (a
        // right-to-left override) have no place in one; the rest are what other systems
        // that the file may be copied to refuse.
        const bool bad = c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<'
                         || c == u'>' || c == u'|' || c.category() == QChar::Other_Control
                         || c.category() == QChar::Other_Format;
        safe.append(bad ? u'_' : c);
    }
    safe = safe.simplified();
    // A leading dot would hide the file; a leading dash reads as an option to many tools.
    while (safe.startsWith(u'.') || safe.startsWith(u'-'))
        safe.remove(0, 1);
    while (safe.toUtf8().size() > TitleBytes) {
        safe.chop(1);
        // Never half a surrogate pair.
        if (!safe.isEmpty() && safe.back().isHighSurrogate())
            safe.chop(1);
    }
    safe = safe.trimmed();
    return safe.isEmpty() ? QStringLiteral("saisei") : safe;
}

} // namespace

Screenshots::Screenshots(PlaybackEngine &engine, QObject *parent) : QObject(parent), m_engine(engine) {}

QString Screenshots::folder()
{
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::home().filePath(QStringLiteral("Pictures"));
    return QDir(pictures).filePath(QStringLiteral("saisei"));
}

QString Screenshots::fileName(const QString &title, double position)
{
    const qint64 ms = std::isfinite(position) && position > 0 ? qint64(std::llround(position * 1000)) : 0;
    const QString moment = QStringLiteral("%1-%2-%3.%4")
                               .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
                               .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
                               .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                               .arg(ms % 1000, 3, 10, QLatin1Char('0'));
    return QStringLiteral("%1 %2.png").arg(safeTitle(title), moment);
}

QString Screenshots::take(const QString &title, double position, bool withSubtitles)
{
    if (!m_engine.flag(EngineProperty::VoConfigured))
        throw PlayerError(QStringLiteral("スクリーンショット: 映像がありません"));
    const QDir dir(folder());
    if (!dir.mkpath(QStringLiteral(".")))
        throw PlayerError(QStringLiteral("スクリーンショットの保存先を作れません: %1").arg(LocalPath::shown(dir.path())));
    const QString name = fileName(title, position);
    QString path = dir.filePath(name);
    // A second shot of the same moment does not replace the first.
    for (int n = 2; QFileInfo::exists(path) || m_pending.key(path) != 0; ++n)
        path = dir.filePath(QStringLiteral("%1 (%2).png").arg(name.chopped(4)).arg(n));
    const quint64 request = m_engine.command({QString::fromLatin1(EngineCommand::screenshotToFile), path,
                                              withSubtitles ? QStringLiteral("subtitles") : QStringLiteral("video")});
    m_pending.insert(request, path);
    return path;
}

bool Screenshots::onCommandDone(quint64 request)
{
    const auto it = m_pending.constFind(request);
    if (it == m_pending.cend())
        return false;
    const QString path = *it;
    m_pending.erase(it);
    qCInfo(lcEngine) << "screenshot saved:" << path;
    Q_EMIT saved(path);
    return true;
}

bool Screenshots::onCommandFailed(quint64 request, int error)
{
    const auto it = m_pending.constFind(request);
    if (it == m_pending.cend())
        return false;
    const QString path = *it;
    m_pending.erase(it);
    qCWarning(lcEngine) << "screenshot not saved:" << path << engineErrorText(error);
    Q_EMIT failed(QStringLiteral("スクリーンショットを保存できません: %1 (%2)")
                      .arg(QFileInfo(path).fileName(), engineErrorText(error)));
    return true;
}
