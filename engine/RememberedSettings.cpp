#include "engine/RememberedSettings.h"

#include <QSettings>
#include <QStandardPaths>

namespace {
const QString VolumeKey = QStringLiteral("player/volume");
const QString MuteKey = QStringLiteral("player/mute");
const QString ResumeKey = QStringLiteral("player/resume");

// Only the words this class writes count; anything else leaves the default.
void readFlag(const QSettings &settings, const QString &key, bool &flag)
{
    const QString text = settings.value(key).toString();
    if (text == QLatin1String("true") || text == QLatin1String("false"))
        flag = text == QLatin1String("true");
}
} // namespace

RememberedSettings::RememberedSettings(const QString &path)
    : m_settings(std::make_unique<QSettings>(path, QSettings::IniFormat))
{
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
}

RememberedSettings::~RememberedSettings() = default;

void RememberedSettings::setVolume(int volume)
{
    if (volume == m_volume && m_settings->contains(VolumeKey))
        return;
    m_volume = volume;
    m_settings->setValue(VolumeKey, volume);
}

void RememberedSettings::setMute(bool on)
{
    if (on == m_mute && m_settings->contains(MuteKey))
        return;
    m_mute = on;
    m_settings->setValue(MuteKey, on);
}

void RememberedSettings::setResume(bool on)
{
    if (on == m_resume && m_settings->contains(ResumeKey))
        return;
    m_resume = on;
    m_settings->setValue(ResumeKey, on);
}

QString RememberedSettings::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/saisei/player.conf");
}
