#pragma once

// The settings the control sends to the engine, and what the engine has taken of them.
// Requests are answered later; only the latest one of a setting counts. When the engine
// refuses it, the setting goes back to the value the engine last took, so the control never
// reports a value the engine does not have. Plain bookkeeping: GUI thread, no failures.

#include <QtGlobal>

#include <array>
#include <optional>

class SentSettings
{
public:
    enum Setting { Volume, Mute, Rate, Balance, DualMonoSide, Count };

    // What the engine holds before any request.
    SentSettings(double volume, bool mute, double rate, int balance, int side)
        : m_state{{{0, volume, volume},
                   {0, double(mute), double(mute)},
                   {0, rate, rate},
                   {0, double(balance), double(balance)},
                   {0, double(side), double(side)}}}
    {
    }

    void sent(Setting setting, quint64 request, double value)
    {
        m_state[setting].request = request;
        m_state[setting].asked = value;
    }

    void accepted(quint64 request)
    {
        if (State *s = latest(request)) {
            s->taken = s->asked;
            s->request = 0;
        }
    }

    struct Refusal {
        Setting setting;
        double restored; // the value the engine still has
    };
    // A refusal of a request that a later one has replaced changes nothing.
    std::optional<Refusal> refused(quint64 request)
    {
        State *s = latest(request);
        if (!s)
            return std::nullopt;
        s->request = 0;
        s->asked = s->taken;
        return Refusal{Setting(s - m_state.data()), s->taken};
    }

private:
    struct State {
        quint64 request = 0; // the latest request, 0 when answered
        double asked = 0;
        double taken = 0;
    };

    State *latest(quint64 request)
    {
        if (request == 0)
            return nullptr;
        for (State &s : m_state) {
            if (s.request == request)
                return &s;
        }
        return nullptr;
    }

    std::array<State, Count> m_state;
};
