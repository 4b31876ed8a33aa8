#pragma once

// The picture of a video file at a moment, small, for the seek bar's hover: the keyframe at
// or before that moment, decoded alone (nothing after it is decoded to reach the exact
// frame), turned as the stream says it is shown and scaled so that its longer side is the
// size asked for.
//
// Read through the header reader's bounded input (our own descriptor, a read cap and a
// deadline; nothing else is ever opened), in the thumbnail helper process, whose address
// space is bounded: a hostile file costs its thumbnail, never the window.
//
// Thread affinity: any; each call is independent. Failures throw PlayerError.

#include <QImage>
#include <QString>

namespace ThumbnailDecoder {

struct Thumbnail {
    QImage image;   // Format_RGB32, its longer side the size asked for
    double at = 0;  // the moment of the keyframe shown, in seconds
};

// A file without a video stream of its own (audio, a cover picture) has none: it throws.
Thumbnail decode(const QString &absolutePath, double seconds, int size, int deadlineMs);

} // namespace ThumbnailDecoder
