// The three information reports of the menu "確認". Each one reads every value through
// player just before the line it belongs to; a failed read ends the report and the guard
// around the menu command shows the error, so a partial report is never shown.
#include "app/Main.h"

#include "ReportLines.h"
#include "player/LocalPath.h"
#include "text/TextFormat.h"

namespace {

// The control's current item for one more read of the media report. It was there at the
// start of the report; should it have gone since, that is an error, not an empty read.
PlayerMediaPtr currentMediaStill(TMediaPlayerControl *player)
{
    PlayerMediaPtr media = player->currentMedia();
    if (!media)
        throw PlayerError(QStringLiteral("再生中のメディアがありません。"));
    return media;
}

} // namespace

void TForm1::N2Click(QObject * /*Sender*/)
{
    FReportLines->clear();
    FReportLines->append(toSystemText(player->versionInfo()));
    FReportLines->append(onOffLine(QStringLiteral("自動再生 = %s"), player->settings()->autoStart()));
    FReportLines->append(Format(QStringLiteral("ステレオバランス(-100..100) = %d"),
                                {player->settings()->balance()}));
    FReportLines->append(onOffLine(QStringLiteral("エラーダイアログ表示 = %s"),
                                   player->settings()->enableErrorDialogs()));
    FReportLines->append(onOffLine(QStringLiteral("ミュート = %s"), player->settings()->mute()));
    FReportLines->append(Format(QStringLiteral("再生回数 = %d"), {player->settings()->playCount()}));
    FReportLines->append(Format(QStringLiteral("再生速度 = %f"), {player->settings()->rate()}));
    FReportLines->append(rateChangeLine(player->settings()->isAvailable(QStringLiteral("Rate"))));
    FReportLines->append(Format(QStringLiteral("音量 = %d"), {player->settings()->volume()}));
    FReportLines->append(onOffLine(QStringLiteral("ループ再生モード = %s"),
                                   player->settings()->getMode(QStringLiteral("loop"))));
    FReportLines->append(onOffLine(QStringLiteral("ランダム再生モード = %s"),
                                   player->settings()->getMode(QStringLiteral("shuffle"))));
    showReport();
}

void TForm1::N3Click(QObject * /*Sender*/)
{
    FReportLines->clear();
    if (!player->currentMedia()) {
        FReportLines->append(QStringLiteral("再生中のメディアがありません。"));
        showReport();
        return;
    }
    const int width = currentMediaStill(player)->imageSourceWidth();
    const int height = currentMediaStill(player)->imageSourceHeight();
    FReportLines->append(Format(QStringLiteral("横幅 = %d; 高さ = %d"), {width, height}));
    FReportLines->append(Format(QStringLiteral("名前 = %s"), {currentMediaStill(player)->name()}));
    FReportLines->append(Format(QStringLiteral("URL  = %s"), {LocalPath::shown(currentMediaStill(player)->sourceURL())}));

    // The count is read once; the attributes are those it promised, in the control's order.
    const int last = lastAttributeIndex(currentMediaStill(player)->attributeCount());
    for (int i = 0; i <= last; ++i) {
        // The value is looked up under the name as the program holds it.
        const QString name = toSystemText(currentMediaStill(player)->getAttributeName(i));
        const QString value = currentMediaStill(player)->getItemInfo(name);
        FReportLines->append(attributeLine(name, value));
    }
    showReport();
}

void TForm1::N4Click(QObject * /*Sender*/)
{
    FReportLines->clear();
    for (const ReportOperation &operation : ReportOperations) {
        const bool available = player->controls()->isAvailable(QString::fromLatin1(operation.itemName));
        FReportLines->append(operationLine(available, operation));
    }
    showReport();
}
