#pragma once

// The window's constant word tables: the word pairs indexed by a boolean and the names of
// the control's states. Plain data, shared by the status bar and the reports.

#include "player/PlayerObjectModel.h"

#include <QString>

#include <array>
#include <cstddef>
#include <string_view>

// Word pairs indexed by a boolean, false first.
inline constexpr std::array OnOffText{"OFF", "ON"};
inline constexpr std::array OkNgText{"NG", "OK"};

// Names of the control's play states and open states, indexed by the state's number.
inline constexpr std::array PlayStateNames{
    "Undefined", "Stopped", "Paused", "Playing", "ScanForward", "ScanReverse",
    "Buffering", "Waiting", "MediaEnded", "Transitioning", "Ready",
};

inline constexpr std::array OpenStateNames{
    "Undefined", "PlaylistChanging", "PlaylistLocating", "PlaylistConnecting",
    "PlaylistLoading", "PlaylistOpening", "PlaylistOpenNoMedia", "PlaylistChanged",
    "MediaChanging", "MediaLocating", "MediaConnecting", "MediaLoading",
    "MediaOpening", "MediaOpen", "BeginCodecAcquisition", "EndCodecAcquisition",
    "BeginLicenseAcquisition", "EndLicenseAcquisition", "BeginIndividualization",
    "EndIndividualization", "MediaWaiting", "OpeningUnknownURL",
};

// One name per state, and the last state's name in the last place: a state added to an enum,
// or a name dropped from a table, stops the build.
static_assert(OnOffText.size() == 2 && OkNgText.size() == 2);
static_assert(PlayStateNames.size() == static_cast<std::size_t>(PlayState::Ready) + 1);
static_assert(std::string_view(PlayStateNames[static_cast<std::size_t>(PlayState::Ready)]) == "Ready");
static_assert(OpenStateNames.size() == static_cast<std::size_t>(OpenState::OpeningUnknownURL) + 1);
static_assert(std::string_view(OpenStateNames[static_cast<std::size_t>(OpenState::OpeningUnknownURL)])
              == "OpeningUnknownURL");

// The word of a pair for a boolean.
inline QString pairWord(const std::array<const char *, 2> &pair, bool value)
{
    return QString::fromLatin1(pair[value ? 1 : 0]);
}

// The entry of a state table, or "Unknown" for a number outside it (negative included).
template<std::size_t N>
QString stateName(const std::array<const char *, N> &names, int state)
{
    if (state < 0 || static_cast<std::size_t>(state) >= N)
        return QStringLiteral("Unknown");
    return QString::fromUtf8(names[static_cast<std::size_t>(state)]);
}
