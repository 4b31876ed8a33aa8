/*
 * Holds at most one inhibit on the session bus while the control plays a picture. Events of the
 * control lead to update(), which compares wanted() with what m_via says is held and calls
 * request() or letGo(). A single Inhibit call is under way at a time: changes that come meanwhile
 * wait until answered() records the result and runs update() again. release() ends this for good.
 */
#include "IdleInhibitor.h"

#include "desktop/DesktopLog.h"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace desktop {

namespace {
constexpr char ApplicationName[] = "saisei";
const QString Reason = QStringLiteral("動画を再生中");
// The portal's flag for "the session must not go idle".
constexpr uint PortalIdleFlag = 8;
// How long a service may take to answer an inhibit before it counts as missing.
constexpr int InhibitTimeoutMs = 5000;
// How long the last release may hold up the end of the program.
constexpr int ReleaseTimeoutMs = 1000;
} // namespace

IdleInhibitor::IdleInhibitor(TMediaPlayerControl *player, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_bus(bus)
{
    // The state is kept because a later MediaChange, which brings no state, also runs wanted().
    connect(player, &TMediaPlayerControl::PlayStateChange, this, [this](int state) {
        m_playState = state;
        update();
    });
    // The next item may have no picture while the play state stays the same.
    connect(player, &TMediaPlayerControl::MediaChange, this, &IdleInhibitor::update);
}

IdleInhibitor::~IdleInhibitor()
{
    // After an earlier release() nothing is held or pending, so this sends nothing.
    release();
}

bool IdleInhibitor::wanted() const
{
    if (m_closed || !m_player)
        return false;
    // Buffering counts as playing, so a short stall does not drop the inhibit.
    const auto state = PlayState(m_playState);
    if (state != PlayState::Playing && state != PlayState::Buffering && state != PlayState::ScanForward
        && state != PlayState::ScanReverse)
        return false;
    try {
        const PlayerMediaPtr media = m_player->currentMedia();
        // An item of 0 x 0, or without one of the two sizes, has no picture to keep visible.
        return media && media->imageSourceWidth() > 0 && media->imageSourceHeight() > 0;
    } catch (const std::exception &error) {
        qCInfo(lcDesktop) << "screen saver not held: the current media cannot be read:" << error.what();
        return false;
    } catch (...) {
        qCInfo(lcDesktop) << "screen saver not held: the current media cannot be read";
        return false;
    }
}

void IdleInhibitor::update()
{
    if (m_pending)
        return; // the answer decides
    const bool want = wanted();
    if (want && m_via == Via::None) {
        // The missing flags are never reset: a service that failed once is not asked again by this
        // object, and with both set nothing is sent.
        if (!m_screenSaverMissing)
            request(Via::ScreenSaver);
        else if (!m_portalMissing)
            request(Via::Portal);
    } else if (!want && m_via != Via::None) {
        letGo(false);
    }
}

void IdleInhibitor::request(Via via)
{
    // No flag is set here, so a later event tries again.
    if (!m_bus.isConnected())
        return;
    QDBusMessage call;
    if (via == Via::ScreenSaver) {
        call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                              QStringLiteral("/org/freedesktop/ScreenSaver"),
                                              QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
        call << QLatin1String(ApplicationName) << Reason;
    } else {
        call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                              QStringLiteral("/org/freedesktop/portal/desktop"),
                                              QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
        call << QString() << PortalIdleFlag << QVariantMap{{QStringLiteral("reason"), Reason}};
    }
    // m_via stays None until the answer is in; answered() needs to know which service it came
    // from.
    m_asked = via;
    m_pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, InhibitTimeoutMs), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this, &IdleInhibitor::answered);
}

void IdleInhibitor::answered()
{
    // Runs from the finished signal and directly from release(); whichever comes second finds
    // m_pending cleared and stops here.
    QDBusPendingCallWatcher *watcher = m_pending;
    if (!watcher)
        return;
    m_pending = nullptr;
    // Not deleted at once: the watcher may be emitting finished right now, and its reply is still
    // read below.
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    const bool ok = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1;
    if (!ok) {
        // This way is missing or refuses: the next wanted inhibit tries the other.
        (m_asked == Via::ScreenSaver ? m_screenSaverMissing : m_portalMissing) = true;
    } else if (m_asked == Via::ScreenSaver) {
        m_via = Via::ScreenSaver;
        m_cookie = reply.arguments().at(0).toUInt();
    } else {
        m_via = Via::Portal;
        m_handle = qdbus_cast<QDBusObjectPath>(reply.arguments().at(0));
    }
    // Playback may have stopped during the wait, and then the new inhibit is let go; after a
    // failure the other service is asked at once. When closed, release() does the letting go
    // itself, with a wait.
    if (!m_closed)
        update();
}

void IdleInhibitor::letGo(bool wait)
{
    QDBusMessage call;
    if (m_via == Via::ScreenSaver) {
        call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                              QStringLiteral("/org/freedesktop/ScreenSaver"),
                                              QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
        call << m_cookie;
    } else if (m_via == Via::Portal) {
        call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), m_handle.path(),
                                              QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
    } else {
        return;
    }
    // Cleared without looking at the answer, so the next update() may ask for a new inhibit
    // straight away.
    m_via = Via::None;
    if (wait)
        m_bus.call(call, QDBus::Block, ReleaseTimeoutMs);
    else
        m_bus.asyncCall(call);
}

void IdleInhibitor::release()
{
    // Set first, so that answered() below only records the result and starts no new request.
    m_closed = true;
    if (m_pending) {
        // An inhibit granted after this point would be held until the program ends.
        m_pending->waitForFinished();
        answered();
    }
    letGo(true);
}

} // namespace desktop
