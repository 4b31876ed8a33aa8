#include "engine/settings/RememberedSettings.h"

#include "engine/EngineLog.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <sys/stat.h>

namespace {
const QString VolumeKey = QStringLiteral("player/volume");
const QString MuteKey = QStringLiteral("player/mute");
const QString ResumeKey = QStringLiteral("player/resume");
const QString LoudnessKey = QStringLiteral("player/loudness");
const QString KeepPlaylistKey = QStringLiteral("playlist/keep");
const QString KeptFilesKey = QStringLiteral("playlist/files");
const QString KeptCurrentKey = QStringLiteral("playlist/current");
const QString KeptPositionKey = QStringLiteral("playlist/position");

// Only the words this class writes count; anything else leaves the default.
void readFlag(const QSettings &settings, const QString &key, bool &flag)
{
    const QString text = settings.value(key).toString();
    if (text == QLatin1String("true") || text == QLatin1String("false"))
        flag = text == QLatin1String("true");
}

// Missing, or a regular file (a link to one included). Opening a FIFO waits for a writer
// and a device may never end: the start would hang on it for good.
bool missingOrRegular(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

// The kept playlist as it was written: file:// URIs, an index among them, a place in seconds.
// Anything else is left out, or no entry is current, or it starts from the beginning.
KeptPlaylist readKept(const QSettings &settings)
{
    KeptPlaylist kept;
    bool ok = false;
    const int current = settings.value(KeptCurrentKey).toString().toInt(&ok);
    const QStringList files = settings.value(KeptFilesKey).toStringList();
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (!files[i].startsWith(QLatin1String("file:///"))) {
            qCInfo(lcEngine).noquote() << "kept playlist: left out what is no file URI:" << files[i];
            continue;
        }
        if (ok && i == current)
            kept.current = int(kept.files.size());
        kept.files << files[i];
    }
    const double position = settings.value(KeptPositionKey).toString().toDouble(&ok);
    if (ok && std::isfinite(position) && position > 0)
        kept.position = position;
    return kept;
}

} // namespace

RememberedSettings::RememberedSettings(const QString &path)
{
    // The file and the lock QSettings takes beside it to write: when either is something else,
    // this run keeps its values in memory and leaves them alone.
    if (!missingOrRegular(path) || !missingOrRegular(path + QStringLiteral(".lock")))
        return;
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (m_settings->status() == QSettings::FormatError) {
        // Whatever else the broken file held is dropped with it at the next write.
        m_settings->clear();
        return;
    }
    // Only values written the way this class writes them count; anything else is a default.
    bool ok = false;
    const int volume = m_settings->value(VolumeKey).toString().toInt(&ok);
    if (ok && volume >= 0 && volume <= 100)
        m_volume = volume;
    readFlag(*m_settings, MuteKey, m_mute);
    readFlag(*m_settings, ResumeKey, m_resume);
    const QString loudness = m_settings->value(LoudnessKey).toString();
    if (loudness == QLatin1String("off") || loudness == QLatin1String("track") || loudness == QLatin1String("album"))
        m_loudness = loudness;
    readFlag(*m_settings, KeepPlaylistKey, m_keepPlaylist);
    if (m_keepPlaylist)
        m_kept = readKept(*m_settings);
}

RememberedSettings::~RememberedSettings() = default;

void RememberedSettings::setVolume(int volume)
{
    if (volume == m_volume && (!m_settings || m_settings->contains(VolumeKey)))
        return;
    m_volume = volume;
    if (m_settings)
        m_settings->setValue(VolumeKey, volume);
}

void RememberedSettings::setMute(bool on)
{
    if (on == m_mute && (!m_settings || m_settings->contains(MuteKey)))
        return;
    m_mute = on;
    if (m_settings)
        m_settings->setValue(MuteKey, on);
}

void RememberedSettings::setResume(bool on)
{
    if (on == m_resume && (!m_settings || m_settings->contains(ResumeKey)))
        return;
    m_resume = on;
    if (m_settings)
        m_settings->setValue(ResumeKey, on);
}

void RememberedSettings::setLoudness(const QString &mode)
{
    if (mode == m_loudness && (!m_settings || m_settings->contains(LoudnessKey)))
        return;
    m_loudness = mode;
    if (m_settings)
        m_settings->setValue(LoudnessKey, mode);
}

void RememberedSettings::setKeepPlaylist(bool on)
{
    if (on == m_keepPlaylist && (!m_settings || m_settings->contains(KeepPlaylistKey)))
        return;
    m_keepPlaylist = on;
    if (!on)
        m_kept = {};
    if (!m_settings)
        return;
    m_settings->setValue(KeepPlaylistKey, on);
    if (!on) {
        for (const QString &key : {KeptFilesKey, KeptCurrentKey, KeptPositionKey})
            m_settings->remove(key);
    }
}

void RememberedSettings::setKeptPlaylist(const KeptPlaylist &kept)
{
    if (!m_keepPlaylist)
        return;
    m_kept = kept;
    if (!m_settings)
        return;
    m_settings->setValue(KeptFilesKey, kept.files);
    m_settings->setValue(KeptCurrentKey, kept.current);
    m_settings->setValue(KeptPositionKey, QString::number(kept.position, 'f', 3));
}

QString RememberedSettings::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/saisei/player.conf");
}
