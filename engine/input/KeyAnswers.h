#pragma once

// What the picture says, for a moment, after a key or a menu entry changed what plays: the
// track chosen, the speed, the chapter jumped to. Texts from the file (titles, languages)
// are isolated, so that one written right to left leaves the rest of the line alone.

#include "engine/session/Chapters.h"
#include "engine/tracks/MediaTracks.h"

#include <QString>

#include <optional>

namespace KeyAnswers {

// "音声 2/3: 日本語 (aac)", "字幕 1/2: ...", "字幕: オフ"; empty where the track is unknown.
QString track(const MediaTracks &tracks, MediaTrack::Type type, TrackId chosen);
// "速度 ×1.2"
QString speed(double rate);
// "00:35 / 01:00"
QString position(double seconds, double duration);
// "音量 55", "音量 55 (ミュート)"
QString volume(int volume, bool muted);
// "チャプター 2/3: 中盤", for the chapter that starts at start; empty where none does.
QString chapter(const QList<Chapter> &chapters, double start);
// "A-B ループ: A 00:10", "A-B ループ: 00:10 - 00:20", "A-B ループ: オフ"
QString abLoop(std::optional<double> a, std::optional<double> b);
// "字幕の遅延 +0.1 秒", "音声の遅延 -0.2 秒"
QString subtitleDelay(double seconds);
QString audioDelay(double seconds);
// "スクリーンショット: 題名 00-00-12.345.png"
QString screenshot(const QString &path);

} // namespace KeyAnswers
