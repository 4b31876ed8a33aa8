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
// Thread affinity: a Decoder belongs to one thread at a time; decode() may be called from
// any. Failures throw PlayerError.

#include <QImage>
#include <QString>

#include <memory>

namespace ThumbnailDecoder {

struct Thumbnail {
    QImage image;   // Format_RGB32, its longer side the size asked for
    double at = 0;  // the moment of the keyframe shown, in seconds
};

// Makes the pictures of one file after another, keeping the last file open between them
// (its demuxer with the index it read, and its decoder): moving over the seek bar asks for
// many pictures of one film, and opening it again for each would read its header and index
// each time. One file at a time: another file closes it, and so do a change of the file on
// disk (another inode, size or modification time under its name) and any failure. Each
// picture has its own read cap and deadline.
class Decoder
{
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // A file without a video stream of its own (audio, a cover picture) has none: it throws.
    Thumbnail decode(const QString &absolutePath, double seconds, int size, int deadlineMs);
    // Whether a file is kept open now.
    bool holdsFile() const { return m_open != nullptr; }

private:
    struct OpenFile;
    std::unique_ptr<OpenFile> m_open;
};

// One picture of a file, opened for it and closed after.
Thumbnail decode(const QString &absolutePath, double seconds, int size, int deadlineMs);

} // namespace ThumbnailDecoder
