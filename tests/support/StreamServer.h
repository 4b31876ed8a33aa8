#pragma once

// Streams served over http on 127.0.0.1 for the suites, from this process's event loop: a
// file sent at once, a file trickled, a radio that sends a constant-bitrate MP3 at its pace
// with ICY titles the test changes, a radio that breaks off, a page that is no media.
//
// Everything is sent from the thread that made the server, as its event loop runs: a suite
// whose loop stood still (waiting on the engine) would starve the engine it waits on.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

class StreamServer : public QObject
{
public:
    StreamServer();
    ~StreamServer() override;

    // Listens on a free port of 127.0.0.1; false when it cannot.
    [[nodiscard]] bool listen();
    // The address of path ("/radio") on this server.
    QString url(const QString &path) const;

    // path answers with body at once, with its length, as a web server sends a file.
    void addFile(const QString &path, const QByteArray &body, const QByteArray &type = "audio/mpeg");
    // path answers with body, with its length, bytesPerSecond at a time.
    void addTrickledFile(const QString &path, const QByteArray &body, int bytesPerSecond);
    // path is a radio: mp3 (a constant-bitrate MP3 without tags) over and over at its rate,
    // two seconds ahead, with no length. A client that asks for ICY metadata gets the title
    // set last (setTitle) every metaInterval bytes. With breakAfterSeconds above 0 the
    // connection is closed once that much of the sound has been sent.
    void addRadio(const QString &path, const QByteArray &mp3, int bytesPerSecond, int breakAfterSeconds = 0);
    // The title the radios send from their next metadata block on, as its bytes.
    void setTitle(const QByteArray &title);

    static constexpr int metaInterval = 8000;

private:
    struct Route {
        enum class Kind { File, Trickle, Radio } kind = Kind::File;
        QByteArray body;
        QByteArray type;
        int bytesPerSecond = 0;
        int breakAfterSeconds = 0;
    };
    void answer(QTcpSocket *socket, const QByteArray &request);
    void serve(QTcpSocket *socket, const Route &route, bool icy);

    QTcpServer *m_server;
    QHash<QString, Route> m_routes;
    QByteArray m_title;
};
