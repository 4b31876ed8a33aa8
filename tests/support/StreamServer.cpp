/*
 * Serves canned HTTP answers from one table of routes keyed by path. A new connection gathers its
 * request until the blank line, answer() then looks the path up, and serve() writes the header and
 * either the whole body or the start of a paced stream that a timer carries on. Each paced
 * connection keeps its own copy of the route and its own counters, while the title is shared and
 * read anew at each metadata block. listen() has to succeed before url() is asked, since the port
 * is only known then.
 */
#include "StreamServer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

StreamServer::StreamServer() : m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto request = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                if (request->endsWith("\r\n\r\n"))
                    return; // answered already; anything more is ignored
                *request += socket->readAll();
                if (request->contains("\r\n\r\n")) {
                    // Cut just after the blank line, so that the endsWith() test above holds from
                    // now on and the request is answered once, even if more bytes follow.
                    request->truncate(request->indexOf("\r\n\r\n") + 4);
                    answer(socket, *request);
                }
            });
        }
    });
}

StreamServer::~StreamServer() = default;

bool StreamServer::listen()
{
    return m_server->listen(QHostAddress::LocalHost);
}

QString StreamServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(path);
}

void StreamServer::addFile(const QString &path, const QByteArray &body, const QByteArray &type)
{
    // Replaces what the path answered before; paced connections already running keep their copy.
    m_routes.insert(path, Route{Route::Kind::File, body, type, 0, 0});
}

void StreamServer::addTrickledFile(const QString &path, const QByteArray &body, int bytesPerSecond)
{
    m_routes.insert(path, Route{Route::Kind::Trickle, body, "audio/mpeg", bytesPerSecond, 0});
}

void StreamServer::addRadio(const QString &path, const QByteArray &mp3, int bytesPerSecond, int breakAfterSeconds)
{
    m_routes.insert(path, Route{Route::Kind::Radio, mp3, "audio/mpeg", bytesPerSecond, breakAfterSeconds});
}

void StreamServer::setTitle(const QByteArray &title)
{
    m_title = title;
}

void StreamServer::answer(QTcpSocket *socket, const QByteArray &request)
{
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = words.size() >= 2 ? QString::fromLatin1(words.at(1)) : QString();
    const auto route = m_routes.constFind(path);
    // The path has to match a route exactly as the client sent it; methods other than GET get the
    // 404 too.
    if (words.value(0) != "GET" || route == m_routes.cend()) {
        socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    const bool icy = request.toLower().contains("\r\nicy-metadata: 1");
    serve(socket, *route, icy);
}

void StreamServer::serve(QTcpSocket *socket, const Route &route, bool icy)
{
    QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: " + route.type + "\r\n";
    // A radio has no length to state. The metadata interval is announced only to a client that
    // asked, since another would take the blocks for sound.
    if (route.kind != Route::Kind::Radio)
        head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
    else if (icy)
        head += "icy-name: 試験放送\r\nicy-metaint: " + QByteArray::number(metaInterval) + "\r\n";
    socket->write(head + "\r\n");
    if (route.kind == Route::Kind::File) {
        socket->write(route.body);
        socket->disconnectFromHost();
        return;
    }

    // Paced: what the time since the answer allows (two seconds ahead for a radio), on a
    // timer of the connection's own.
    struct Pace {
        QElapsedTimer clock;
        qint64 sent = 0;        // bytes of sound sent
        qint64 toMeta = metaInterval; // bytes of sound before the next metadata block
        QByteArray lastTitle;   // the title the last metadata block said
    };
    // Shared, because connect() below takes a copy of send: the timer's copy and the direct call
    // must count on from the same numbers.
    auto pace = std::make_shared<Pace>();
    pace->clock.start();
    auto *timer = new QTimer(socket);
    const Route shape = route;
    QPointer<QTcpSocket> alive(socket);
    const auto send = [this, alive, pace, shape, icy] {
        if (!alive || alive->state() != QAbstractSocket::ConnectedState)
            return;
        QTcpSocket *s = alive.data();
        const bool radio = shape.kind == Route::Kind::Radio;
        const qint64 ahead = radio ? 2 * shape.bytesPerSecond : 0;
        // Reckoned from the whole time elapsed, so a late tick catches up. At 16000 bytes per
        // second, 50 ms allow 800 bytes, and a radio 32000 more.
        qint64 allowed = pace->clock.elapsed() * shape.bytesPerSecond / 1000 + ahead;
        if (!radio)
            allowed = qMin<qint64>(allowed, shape.body.size());
        if (radio && shape.breakAfterSeconds > 0)
            allowed = qMin<qint64>(allowed, qint64(shape.breakAfterSeconds) * shape.bytesPerSecond);
        while (pace->sent < allowed) {
            qint64 n = allowed - pace->sent;
            if (radio && icy)
                n = qMin(n, pace->toMeta);
            const qint64 at = pace->sent % shape.body.size();
            // A write stops at the end of the body, and the next round goes on from its start.
            n = qMin(n, shape.body.size() - at);
            s->write(shape.body.constData() + at, n);
            pace->sent += n;
            if (radio && icy && (pace->toMeta -= n) == 0) {
                pace->toMeta = metaInterval;
                QByteArray block;
                if (m_title != pace->lastTitle) {
                    block = "StreamTitle='" + m_title + "';";
                    // Padded to a multiple of 16, as the length byte counts units of 16: the title
                    // abc makes 18 bytes, 14 zeros bring them to 32, and the byte says 2. An
                    // unchanged title sends just a zero byte.
                    block.append((16 - block.size() % 16) % 16, '\0');
                    pace->lastTitle = m_title;
                }
                s->write(QByteArray(1, char(block.size() / 16)) + block);
            }
        }
        const bool done = radio ? shape.breakAfterSeconds > 0 && pace->sent >= allowed
                                         && pace->sent >= qint64(shape.breakAfterSeconds) * shape.bytesPerSecond
                                : pace->sent >= shape.body.size();
        if (done)
            s->disconnectFromHost();
    };
    connect(timer, &QTimer::timeout, socket, send);
    timer->start(50);
    send();
}
