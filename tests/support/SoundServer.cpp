/*
 * Runs a private PulseAudio server in a temporary folder, lists the streams that play to it and
 * records what they sound like. The server has a single null sink, "test", and recordings are
 * taken from that sink's monitor. start() must succeed before the rest is of use, and a recording
 * is begun and ended in pairs: startRecording with stopRecording, startRecordingSides with
 * stopRecordingSides.
 */
#include "SoundServer.h"

#include <QDir>
#include <QRegularExpression>
#include <QThread>

#include <cmath>
#include <limits>

namespace {

// The server and the tools are all run with this, so that they look for settings and sockets under
// the folder and not in the user's session.
QProcessEnvironment environmentFor(const QString &folder, const QString &address)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), folder);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/run"));
    env.insert(QStringLiteral("PULSE_SERVER"), address);
    return env;
}

} // namespace

SoundServer::SoundServer() = default;

SoundServer::~SoundServer()
{
    // The recorder goes first, as it is a client of the server. Both are waited for, so neither
    // outlives this object.
    if (m_recorder.state() != QProcess::NotRunning) {
        m_recorder.kill();
        m_recorder.waitForFinished(5000);
    }
    if (m_server.state() != QProcess::NotRunning) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

QString SoundServer::address() const
{
    return QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("run/pulse/native"));
}

// why must not be null; it is written only when the answer is false.
bool SoundServer::start(QString *why)
{
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("run/pulse"))) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    // A runtime folder has to be its owner's alone, and mkpath leaves the permissions to the
    // umask.
    QFile::setPermissions(m_dir.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_server.setProcessEnvironment(environmentFor(m_dir.path(), address()));
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With -n no default script is loaded, so the two modules given here are all the server starts
    // with. It stays in the foreground, where QProcess can watch and kill it.
    m_server.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--disallow-exit"), QStringLiteral("--log-target=file:") + m_dir.filePath(QStringLiteral("pulse.log")),
                    QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=test"), QStringLiteral("-L"),
                    QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=")
                        + m_dir.filePath(QStringLiteral("run/pulse/native"))});
    if (!m_server.waitForStarted(10000)) {
        *why = QStringLiteral("pulseaudio does not start: ") + m_server.errorString();
        return false;
    }
    // A started process does not yet listen on its socket, so pactl is asked until it succeeds: up
    // to 100 times with 100 ms between, about 10 seconds, or longer if pactl itself hangs.
    for (int i = 0; i < 100; ++i) {
        QProcess info;
        info.setProcessEnvironment(environmentFor(m_dir.path(), address()));
        info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        if (info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0)
            return true;
        QThread::msleep(100);
    }
    *why = QStringLiteral("pulseaudio does not answer");
    return false;
}

QList<QMap<QString, QString>> SoundServer::streams() const
{
    QProcess list;
    list.setProcessEnvironment(environmentFor(m_dir.path(), address()));
    list.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    list.waitForFinished(5000);
    QList<QMap<QString, QString>> streams;
    // Takes only indented property lines with a quoted value: media.name = "clip" gives the key
    // media.name and the value clip. Lines such as "Volume: ..." do not match.
    const QRegularExpression property(QStringLiteral("^\\s+([a-z][a-z0-9_.]*) = \"(.*)\"$"));
    for (const QString &line : QString::fromUtf8(list.readAllStandardOutput()).split(u'\n')) {
        // Each heading opens a new map and the properties after it go there; those before the
        // first heading are dropped. No output gives an empty list.
        if (line.startsWith(QLatin1String("Sink Input #")))
            streams.append(QMap<QString, QString>());
        else if (const auto m = property.match(line); m.hasMatch() && !streams.isEmpty())
            streams.last().insert(m.captured(1), m.captured(2));
    }
    return streams;
}

bool SoundServer::startRecording()
{
    return record(1);
}

bool SoundServer::startRecordingSides()
{
    return record(2);
}

bool SoundServer::record(int channels)
{
    m_recorder.setProcessEnvironment(environmentFor(m_dir.path(), address()));
    m_recorder.start(QStringLiteral("parec"), {QStringLiteral("--device=test.monitor"), QStringLiteral("--format=s16le"),
                                                QStringLiteral("--rate=%1").arg(Rate),
                                                QStringLiteral("--channels=%1").arg(channels), QStringLiteral("--raw"),
                                                QStringLiteral("--latency-msec=20")});
    // True means that parec runs, not that sound has arrived yet.
    return m_recorder.waitForStarted(5000);
}

QList<QList<float>> SoundServer::stopRecordingSides()
{
    m_recorder.terminate();
    m_recorder.waitForFinished(5000);
    const QByteArray pcm = m_recorder.readAllStandardOutput();
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    QList<QList<float>> sides(2);
    // Left and right samples alternate. The condition asks for a whole pair, so 10 bytes, 5
    // samples, give 2 pairs and the fifth is left out. Dividing by 32768 maps 16384 to 0.5.
    for (qsizetype i = 0; i + 1 < pcm.size() / 2; i += 2) {
        sides[0].append(samples[i] / 32768.0f);
        sides[1].append(samples[i + 1] / 32768.0f);
    }
    return sides;
}

double SoundServer::stopRecording()
{
    m_recorder.terminate();
    m_recorder.waitForFinished(5000);
    const QByteArray pcm = m_recorder.readAllStandardOutput();
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    // Nothing recorded would divide by zero and pure silence would take the logarithm of zero;
    // both answer minus infinity.
    if (count == 0 || sum == 0)
        return -std::numeric_limits<double>::infinity();
    // The root mean square in decibels below full scale: a steady 16384 is half of it, about -6
    // dB.
    return 20 * std::log10(std::sqrt(sum / count) / 32768.0);
}
