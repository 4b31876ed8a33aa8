#pragma once

// The options the engine is made with, before it is initialized: an embedded engine (nothing of
// the user's mpv setup, no controller, keys or terminal of its own), what it may open, how it
// plays, and the video output of the control's view.
//
// Thread affinity: the thread that makes the engine.

#include "engine/mpv/MpvEngine.h"

#include <QString>

struct mpv_handle;

namespace EngineOptions {

// pageResolver: the absolute path of yt-dlp, or empty where it is not installed. windowId: the
// native window of the view, for Output::NativeWindow. Throws PlayerError naming an option the
// engine refuses.
void setEmbedded(mpv_handle *h, MpvEngine::Output output, quint64 windowId, const QString &pageResolver);

// Whether the device folder (/dev) has a node that a GPU's driver works through: a DRM card or
// render node, or NVIDIA's own. Without one neither GL nor a hardware decoder reaches a GPU.
bool gpuDeviceVisible(const QString &devices);
// gpuDeviceVisible() of this machine's /dev, looked at once: the video path and the engine's
// decoder both ask at start.
bool gpuDevicePresent();

} // namespace EngineOptions
