/*
 * Finds, lists, closes and watches X11 windows from outside the program that owns them. The search
 * goes through the xdotool command, the rest through xcb connections opened and closed within one
 * call; only the watch keeps its connection, for as long as the object lives. closeUntilEnded()
 * repeats sendCloseRequest() and takes its failure as the sign that the window is gone. Replies,
 * errors and events from xcb belong to the caller and are freed after use.
 */
#include "XWindows.h"

#include <QProcess>
#include <QRegularExpression>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {
// Blocks until xdotool ends. Gives an empty string when it cannot be started or takes over 10 s,
// which findWindow() sees as no windows or no name.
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
// Waits for the server's reply; an atom that does not exist yet is created (the 0).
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
    // xcb_connect() gives an object even when it fails, so that one is disconnected too.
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
    // Checked, and answered before the connection goes: the request is then carried out.
    xcb_generic_error_t *error = xcb_request_check(
        c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event)));
    // True says that the server took the event for an existing window, not that the program acted
    // on it.
    const bool ok = !error;
    free(error);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return ok;
}

bool closeUntilEnded(QProcess &program, quint32 window)
{
    // Up to 60 requests, each followed by at most 500 ms of waiting: 30 s of waiting before the
    // last wait below.
    for (int attempt = 0; attempt < 60 && program.state() != QProcess::NotRunning; ++attempt) {
        if (!sendCloseRequest(window))
            break; // the window is gone: the program is on its way out
        program.waitForFinished(500);
    }
    if (program.state() != QProcess::NotRunning)
        program.waitForFinished(30000);
    return program.state() == QProcess::NotRunning;
}

namespace {
// The property's bytes, or empty when the window does not have it.
QByteArray property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 4096), nullptr);
    QByteArray value;
    // A property of another type than the one asked for comes with no bytes, so it too ends up
    // empty.
    if (reply && reply->type != XCB_ATOM_NONE)
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    free(reply);
    return value;
}
} // namespace

QStringList topLevelWindowNames(qint64 pid)
{
    QStringList names;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return names;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    const xcb_atom_t nameAtom = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (tree) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const QByteArray owner = property(c, children[i], pidAtom, XCB_ATOM_CARDINAL);
            // The size is tested first: a window without the property gives no bytes to read a
            // number from.
            if (owner.size() != 4 || *reinterpret_cast<const quint32 *>(owner.constData()) != quint32(pid))
                continue;
            xcb_get_window_attributes_reply_t *attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            // A mapped window without a name still adds an entry, an empty one.
            if (mapped)
                names << QString::fromUtf8(property(c, children[i], nameAtom, utf8));
        }
        free(tree);
    }
    xcb_disconnect(c);
    return names;
}

RootChildrenWatch::RootChildrenWatch()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    // Set only once the connection works: isValid(), the destructor and becameRootChild() all test
    // it for null.
    m_connection = c;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Any number of clients may watch the root's children; only redirecting them is the
    // window manager's alone.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &mask);
    // Answered: the watch is in place before anything the caller does next.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

RootChildrenWatch::~RootChildrenWatch()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

// Adds what has arrived to the list kept since construction, so a window once seen stays true on
// later calls, even if it has moved on since. A window created directly under the root is not
// counted, as no reparenting happens.
bool RootChildrenWatch::becameRootChild(quint32 window)
{
    if (!m_connection)
        return false;
    // Answered: every event of what the server did before is in.
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        // The top bit marks events sent by another client and is masked off to compare the type.
        if ((event->response_type & 0x7f) == XCB_REPARENT_NOTIFY) {
            const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
            // The root also hears of windows leaving it for another parent; the event names the
            // new parent, so those are passed over.
            if (reparent->parent == m_root)
                m_rootChildren.append(reparent->window);
        }
        free(event);
    }
    return m_rootChildren.contains(window);
}
