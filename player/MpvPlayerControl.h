/*
 * Declares the libmpv implementation of the media player control, which gives callers its
 * playback, settings, library and playlist functions as shared interface pointers whose members
 * report failure by throwing PlayerError.
 */
#pragma once

#include "MediaPlayerControl.h"

// The real control: plays media with libmpv. GUI thread only.
class MpvPlayerControl : public TMediaPlayerControl
{
    Q_OBJECT

public:
    explicit MpvPlayerControl(QWidget *parent = nullptr);
    ~MpvPlayerControl() override;

    std::shared_ptr<IPlayerControls> controls() override;
    std::shared_ptr<IPlayerSettings> settings() override;
    PlayerMediaPtr currentMedia() override;
    std::shared_ptr<IPlayerMediaCollection> mediaCollection() override;
    std::shared_ptr<IPlayerPlaylist> currentPlaylist() override;
    QString versionInfo() override;
    QString status() override;
};
