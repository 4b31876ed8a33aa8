#pragma once

// The A-B loop of the open file: a first step marks A at the position, a second marks B and
// the engine plays from A to B over and over (seeks elsewhere keep the loop; playback that
// reaches B goes back to A), a third clears both. A new file starts with none.
//
// Thread affinity: GUI thread. Failure: an order the engine refuses at once throws
// PlayerError and changes nothing.

#include <optional>

class PlaybackEngine;

class AbLoop
{
public:
    explicit AbLoop(PlaybackEngine &engine) : m_engine(engine) {}

    // A, then B, then off. B before A swaps the two: the loop is the span between them.
    void step(double position);
    // Both points go (a file is replaced).
    void clear();

    std::optional<double> a() const { return m_a; }
    std::optional<double> b() const { return m_b; }

private:
    void send(const char *property, std::optional<double> seconds);

    PlaybackEngine &m_engine;
    std::optional<double> m_a;
    std::optional<double> m_b;
};
