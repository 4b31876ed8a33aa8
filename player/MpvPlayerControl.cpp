#include "MpvPlayerControl.h"

// Placeholder until the engine binding lands.
MpvPlayerControl::MpvPlayerControl(QWidget *parent) : TMediaPlayerControl(parent) {}
MpvPlayerControl::~MpvPlayerControl() = default;
std::shared_ptr<IPlayerControls> MpvPlayerControl::controls() { throw PlayerError(QStringLiteral("未実装")); }
std::shared_ptr<IPlayerSettings> MpvPlayerControl::settings() { throw PlayerError(QStringLiteral("未実装")); }
PlayerMediaPtr MpvPlayerControl::currentMedia() { return {}; }
std::shared_ptr<IPlayerMediaCollection> MpvPlayerControl::mediaCollection() { throw PlayerError(QStringLiteral("未実装")); }
std::shared_ptr<IPlayerPlaylist> MpvPlayerControl::currentPlaylist() { throw PlayerError(QStringLiteral("未実装")); }
QString MpvPlayerControl::versionInfo() { return {}; }
QString MpvPlayerControl::status() { return {}; }
