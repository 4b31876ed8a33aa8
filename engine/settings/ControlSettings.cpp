/*
 * Checks the control's changes, sends them to the engine and keeps the values the control shows.
 * Volume, mute, speed, balance and side are also recorded in m_sent under the request's number;
 * the engine's later answer, through accepted() or refused(), settles that record, and a refusal
 * puts the field back. Balance and side share one engine property, so a change of either sends the
 * filters of both. Volume, mute and loudness are also handed to m_remembered for the next run.
 */
#include "engine/settings/ControlSettings.h"

#include "engine/EngineLog.h"
#include "engine/mpv/EngineErrors.h"
#include "engine/mpv/PlaybackEngine.h"
#include "player/PlayerObjectModel.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>

ControlSettings::ControlSettings(PlaybackEngine &engine, QObject *parent) : QObject(parent), m_engine(engine)
{
    m_volume = m_remembered.volume();
    m_mute = m_remembered.mute();
    // m_sent begins with volume 50 and mute off as taken. If 80 was remembered and the engine
    // refuses it, the control therefore goes back to 50.
    m_sent.sent(SentSettings::Volume, m_engine.setProperty(EngineProperty::volume, double(m_volume)), m_volume);
    m_sent.sent(SentSettings::Mute, m_engine.setProperty(EngineProperty::mute, m_mute), m_mute);
    const QString loudness = m_remembered.loudness();
    // Any word but "off" and "track" counts as the album mode.
    m_loudness = loudness == QLatin1String("off")     ? Loudness::Off
                 : loudness == QLatin1String("track") ? Loudness::Track
                                                      : Loudness::Album;
    sendLoudness();
}

void ControlSettings::setLoudness(Loudness loudness)
{
    m_loudness = loudness;
    sendLoudness();
    m_remembered.setLoudness(loudness == Loudness::Off     ? QStringLiteral("off")
                             : loudness == Loudness::Track ? QStringLiteral("track")
                                                           : QStringLiteral("album"));
    Q_EMIT changed();
}

void ControlSettings::sendLoudness()
{
    // The engine's word for off is "no", while the remembered word is "off"; the two must not be
    // mixed.
    m_engine.setProperty(EngineProperty::replayGain, m_loudness == Loudness::Off     ? QStringLiteral("no")
                                                     : m_loudness == Loudness::Track ? QStringLiteral("track")
                                                                                     : QStringLiteral("album"));
}

void ControlSettings::setVolume(int volume)
{
    if (volume < 0 || volume > 100)
        throw PlayerError(QStringLiteral("音量 %1 は範囲外です (0 から 100)。").arg(volume));
    // The engine is asked first: when it throws at once, the field, the remembered value and the
    // record stay as they were.
    m_sent.sent(SentSettings::Volume, m_engine.setProperty(EngineProperty::volume, double(volume)), volume);
    m_volume = volume;
    m_remembered.setVolume(volume);
    Q_EMIT changed();
}

void ControlSettings::setMute(bool on)
{
    m_sent.sent(SentSettings::Mute, m_engine.setProperty(EngineProperty::mute, on), on);
    m_mute = on;
    m_remembered.setMute(on);
    Q_EMIT changed();
}

void ControlSettings::setBalance(int balance)
{
    if (balance < -100 || balance > 100)
        throw PlayerError(QStringLiteral("ステレオバランス %1 は範囲外です (-100 から 100)。").arg(balance));
    // audioFilters() reads m_balance, so the new value has to be in place before the filters are
    // built; the old one is held to be put back on a throw.
    const int before = std::exchange(m_balance, balance);
    try {
        m_sent.sent(SentSettings::Balance, m_engine.setProperty(EngineProperty::audioFilter, audioFilters()), balance);
    } catch (...) {
        m_balance = before;
        throw;
    }
}

void ControlSettings::hearBothSides()
{
    // Spares the engine a new filter list, and listeners a signal, when a new file finds both
    // sides already heard.
    if (m_dualMonoSide == DualMono::Side::Both)
        return;
    try {
        setDualMonoSide(DualMono::Side::Both);
    } catch (const std::exception &error) {
        // Logging is enough: setDualMonoSide() has already put the old side back before the error
        // arrives here.
        qCInfo(lcEngine) << "both sides of the sound not restored:" << error.what();
    }
}

void ControlSettings::setDualMonoSide(DualMono::Side side)
{
    // Set ahead of the request for the same reason as in setBalance(): the filters are built from
    // the field.
    const DualMono::Side before = std::exchange(m_dualMonoSide, side);
    try {
        m_sent.sent(SentSettings::DualMonoSide, m_engine.setProperty(EngineProperty::audioFilter, audioFilters()),
                    int(side));
    } catch (...) {
        m_dualMonoSide = before;
        throw;
    }
    Q_EMIT changed();
}

QString ControlSettings::audioFilters() const
{
    QStringList filters;
    if (const QString side = DualMono::filter(m_dualMonoSide); !side.isEmpty())
        filters << side;
    // Balance attenuates the far side; a mono source is spread to both sides first.
    if (m_balance != 0) {
        // Only one side is ever turned down. Balance 30 gives left 0.70 and right 1.00; balance
        // -100 gives left 1.00 and right 0.00.
        const double left = m_balance > 0 ? (100 - m_balance) / 100.0 : 1.0;
        const double right = m_balance < 0 ? (100 + m_balance) / 100.0 : 1.0;
        filters << QStringLiteral("@balance:lavfi=[aformat=channel_layouts=stereo,pan=stereo|c0=%1*c0|c1=%2*c1]")
                       .arg(left, 0, 'f', 2)
                       .arg(right, 0, 'f', 2);
    }
    // With both sides heard at balance 0 nothing need be added; the property is sent all the same,
    // as that is what removes an earlier filter.
    return filters.join(u',');
}

void ControlSettings::setRate(double rate)
{
    // NaN is neither below 0.25 nor above 4, so the range tests alone would let it through.
    if (!std::isfinite(rate) || rate < 0.25 || rate > 4.0)
        throw PlayerError(QStringLiteral("再生速度 %1 は範囲外です (0.25 から 4)。").arg(rate));
    m_sent.sent(SentSettings::Rate, m_engine.setProperty(EngineProperty::speed, rate), rate);
    m_rate = rate;
    Q_EMIT changed();
}

// A speed between tenths is rounded before the step: from 1.25, one step up makes 12.5 into 13,
// then 14, so 1.4. From 0.25, one step down comes to 0.2 and is held at 0.25, so nothing is sent.
void ControlSettings::stepRate(int tenths)
{
    // Whole tenths, so that steps up and down meet again at 1.0.
    const double rate = std::clamp((std::round(m_rate * 10) + tenths) / 10, 0.25, 4.0);
    if (rate != m_rate)
        setRate(rate);
}

void ControlSettings::normalSpeed()
{
    // The exact comparison holds after steps too, since 10 / 10 is exactly 1.0.
    if (m_rate != 1.0)
        setRate(1.0);
}

namespace {

// Whole tenths, so that steps back and forth meet at 0 again; within an hour either way.
double steppedDelay(double delay, int tenths)
{
    // Seconds. WatchChoices reads back delays up to the same hour, so the two limits belong
    // together: a wider one here would lose the delay on a resume.
    constexpr double Limit = 3600;
    return std::clamp((std::round(delay * 10) + tenths) / 10, -Limit, Limit);
}

} // namespace

void ControlSettings::stepSubtitleDelay(int tenths)
{
    const double delay = steppedDelay(m_subtitleDelay, tenths);
    // Sent before the field changes, so that a throw leaves the old delay to step from.
    m_engine.setProperty(EngineProperty::subtitleDelay, delay);
    m_subtitleDelay = delay;
}

void ControlSettings::stepAudioDelay(int tenths)
{
    const double delay = steppedDelay(m_audioDelay, tenths);
    m_engine.setProperty(EngineProperty::audioDelay, delay);
    m_audioDelay = delay;
}

void ControlSettings::setDelays(double subtitle, double audio)
{
    // The engine keeps its delays from file to file: only a change is sent.
    if (subtitle != m_subtitleDelay)
        m_engine.setProperty(EngineProperty::subtitleDelay, subtitle);
    // The fields must match what the engine has. A delay sent to it past this class would make
    // these comparisons skip a change that is needed.
    if (audio != m_audioDelay)
        m_engine.setProperty(EngineProperty::audioDelay, audio);
    m_subtitleDelay = subtitle;
    m_audioDelay = audio;
}

void ControlSettings::setSubtitleFont(const QString &family)
{
    // An empty name leaves the font in use. m_subtitleFont starts empty, so the first real name is
    // sent.
    if (family.isEmpty() || family == m_subtitleFont)
        return;
    m_engine.setProperty(EngineProperty::subtitleFont, family);
    m_subtitleFont = family;
}

std::optional<QString> ControlSettings::refused(quint64 request, int error)
{
    // Nothing comes back for a request that is no recorded setting, or that a newer one replaced:
    // with volume 60 sent as request 7 and 70 as request 8, a refusal of 7 changes nothing.
    const auto refusal = m_sent.refused(request);
    if (!refusal)
        return std::nullopt;
    // The control goes back to what the engine still has, and says which change it refused.
    QString text;
    // Each text is made before its field goes back, since it names the refused value: with 80
    // asked and 50 taken, the message says 80 and the control then shows 50.
    switch (refusal->setting) {
    case SentSettings::Volume:
        text = QStringLiteral("音量を %1 に変更できません: %2").arg(m_volume);
        m_volume = int(refusal->restored);
        // setVolume() remembered the refused value at once; unless it is overwritten, the next run
        // would start by asking for it again.
        m_remembered.setVolume(m_volume);
        break;
    case SentSettings::Mute:
        text = m_mute ? QStringLiteral("ミュートにできません: %2") : QStringLiteral("ミュートを解除できません: %2");
        m_mute = refusal->restored != 0;
        m_remembered.setMute(m_mute);
        break;
    case SentSettings::Rate:
        text = QStringLiteral("再生速度を %1 に変更できません: %2").arg(m_rate);
        m_rate = refusal->restored;
        break;
    case SentSettings::DualMonoSide:
        text = QStringLiteral("音声チャンネルを %1 にできません: %2").arg(DualMono::label(m_dualMonoSide));
        // The record holds each setting as a double; a side's small whole number comes through
        // that unchanged.
        m_dualMonoSide = DualMono::Side(int(refusal->restored));
        break;
    case SentSettings::Balance:
    // Count is the size of the record, not a setting, and refused() gives an index below it; it is
    // listed to complete the enumeration.
    case SentSettings::Count:
        text = QStringLiteral("ステレオバランスを %1 に変更できません: %2").arg(m_balance);
        m_balance = int(refusal->restored);
        break;
    }
    Q_EMIT changed();
    // arg() fills the lowest-numbered marker left, so the reason lands in %2 both where %1 was
    // filled before and in the mute texts, which have no %1.
    return text.arg(engineErrorText(error));
}
