#pragma once

// A sound server of the test's own: PulseAudio with one null sink, on a socket in a temporary
// folder. What plays into it is heard by no one, and its streams can be listed.

#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class SoundServer
{
public:
    SoundServer();
    ~SoundServer();

    // Starts the server and waits until it answers; false (and why) when it cannot.
    bool start(QString *why);
    // What PULSE_SERVER takes.
    QString address() const;
    // The properties of each stream playing into the server (application.name, media.name...).
    QList<QMap<QString, QString>> streams() const;
    // Records what the sink plays (16-bit mono) from now until stopRecording(); the level of
    // what was recorded, in dB of full scale (RMS), -inf for silence.
    bool startRecording();
    double stopRecording();
    // Records both sides of what the sink plays (16-bit stereo) until stopRecordingSides(),
    // which gives the samples of each: the left's, then the right's, from -1 to 1.
    bool startRecordingSides();
    QList<QList<float>> stopRecordingSides();
    static constexpr int Rate = 44100;

private:
    bool record(int channels);

    QTemporaryDir m_dir;
    QProcess m_server;
    QProcess m_recorder;
};
