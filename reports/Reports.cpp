#include "Reports.h"

#include "ReportLines.h"
#include "player/LocalPath.h"
#include "text/TextFormat.h"

namespace {

// The control's current item for one more read of the media report. It was there at the
// start of the report; should it have gone since, that is an error, not an empty read.
PlayerMediaPtr currentMediaStill(TMediaPlayerControl &player)
{
    PlayerMediaPtr media = player.currentMedia();
    if (!media)
        throw PlayerError(QStringLiteral("再生中のメディアがありません。"));
    return media;
}

} // namespace

void appendSettingsReport(TMediaPlayerControl &player, QStringList &lines)
{
    lines.append(toSystemText(player.versionInfo()));
    lines.append(onOffLine(QStringLiteral("自動再生 = %s"), player.settings()->autoStart()));
    lines.append(Format(QStringLiteral("ステレオバランス(-100..100) = %d"),
                        {player.settings()->balance()}));
    lines.append(onOffLine(QStringLiteral("エラーダイアログ表示 = %s"),
                           player.settings()->enableErrorDialogs()));
    lines.append(onOffLine(QStringLiteral("ミュート = %s"), player.settings()->mute()));
    lines.append(Format(QStringLiteral("再生回数 = %d"), {player.settings()->playCount()}));
    lines.append(Format(QStringLiteral("再生速度 = %f"), {player.settings()->rate()}));
    lines.append(rateChangeLine(player.settings()->isAvailable(QStringLiteral("Rate"))));
    lines.append(Format(QStringLiteral("音量 = %d"), {player.settings()->volume()}));
    lines.append(onOffLine(QStringLiteral("ループ再生モード = %s"),
                           player.settings()->getMode(QStringLiteral("loop"))));
    lines.append(onOffLine(QStringLiteral("ランダム再生モード = %s"),
                           player.settings()->getMode(QStringLiteral("shuffle"))));
}

void appendMediaReport(TMediaPlayerControl &player, QStringList &lines)
{
    if (!player.currentMedia()) {
        lines.append(QStringLiteral("再生中のメディアがありません。"));
        return;
    }
    const int width = currentMediaStill(player)->imageSourceWidth();
    const int height = currentMediaStill(player)->imageSourceHeight();
    lines.append(Format(QStringLiteral("横幅 = %d; 高さ = %d"), {width, height}));
    lines.append(Format(QStringLiteral("名前 = %s"), {currentMediaStill(player)->name()}));
    lines.append(Format(QStringLiteral("URL  = %s"), {LocalPath::shown(currentMediaStill(player)->sourceURL())}));

    // The count is read once; the attributes are those it promised, in the control's order.
    const int last = lastAttributeIndex(currentMediaStill(player)->attributeCount());
    for (int i = 0; i <= last; ++i) {
        // The value is looked up under the name as the program holds it.
        const QString name = toSystemText(currentMediaStill(player)->getAttributeName(i));
        const QString value = currentMediaStill(player)->getItemInfo(name);
        lines.append(attributeLine(name, value));
    }
}

void appendOperationsReport(TMediaPlayerControl &player, QStringList &lines)
{
    for (const ReportOperation &operation : ReportOperations) {
        const bool available = player.controls()->isAvailable(QString::fromLatin1(operation.itemName));
        lines.append(operationLine(available, operation));
    }
}
