/*
 * Finds a window of another process by its title and asks it to close as a window manager would,
 * with a WM_DELETE_WINDOW message. The search runs xdotool once for the ids and then once per id
 * for the title; if that first run gives nothing the result is 0, so a caller can repeat it until
 * the window appears. The close request opens an X connection of its own for each call.
 */
#include "xclose.h"

#include <QProcess>
#include <QRegularExpression>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {
QString runXdotool(const QStringList &arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(10000))
        return {};
    return QString::fromUtf8(xdotool.readAllStandardOutput());
}
} // namespace

quint32 findWindow(qint64 pid, const QString &namePattern)
{
    // xdotool's own --name filter is ignored together with --pid, so names are matched here.
    const QRegularExpression pattern(namePattern);
    const QStringList ids = runXdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--pid"), QString::number(pid)})
                                .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        const QString name = runXdotool({QStringLiteral("getwindowname"), id}).trimmed();
        if (pattern.match(name).hasMatch())
            return id.toUInt();
    }
    return 0;
}

namespace {
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}
} // namespace

bool sendCloseRequest(quint32 window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(c, "WM_PROTOCOLS");
    event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // Flushed before the disconnect, or the event could be lost in the buffer. True means that the
    // request was sent, not that the window has closed.
    const bool ok = xcb_flush(c) > 0;
    xcb_disconnect(c);
    return ok;
}
