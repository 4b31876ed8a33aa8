#include "engine/session/AbLoop.h"

#include "engine/mpv/EngineProperties.h"
#include "engine/mpv/PlaybackEngine.h"

#include <QString>

#include <algorithm>

void AbLoop::step(double position)
{
    if (!m_a) {
        send(EngineProperty::abLoopA, position);
        m_a = position;
    } else if (!m_b) {
        // The engine loops from A to B only with A before B.
        const double from = std::min(*m_a, position);
        const double to = std::max(*m_a, position);
        if (from != *m_a)
            send(EngineProperty::abLoopA, from);
        send(EngineProperty::abLoopB, to);
        m_a = from;
        m_b = to;
    } else {
        clear();
    }
}

void AbLoop::clear()
{
    if (!m_a && !m_b)
        return;
    // The points are options of the engine's, kept from file to file unless taken back.
    send(EngineProperty::abLoopA, std::nullopt);
    send(EngineProperty::abLoopB, std::nullopt);
    m_a.reset();
    m_b.reset();
}

void AbLoop::send(const char *property, std::optional<double> seconds)
{
    m_engine.setProperty(property, seconds ? QString::number(*seconds, 'f', 3) : QStringLiteral("no"));
}
