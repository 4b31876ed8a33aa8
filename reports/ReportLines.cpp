/*
 * Turns values the caller has already read into report lines, so nothing here touches the control.
 * The media report takes its loop bound from lastAttributeIndex, while the operations report walks
 * the table and hands each row to operationLine.
 */
#include "ReportLines.h"

#include "text/StateNames.h"
#include "text/TextFormat.h"

#include <stdexcept>

// Row order is the order of the lines in the operations report.
const std::array<ReportOperation, 8> ReportOperations = {{
    {"Play", "player.controls.play();"},
    {"Pause", "player.controls.pause();"},
    {"Stop", "player.controls.stop();"},
    {"FastForward", "player.controls.fastForward();"},
    {"FastReverse", "player.controls.fastReverse();"},
    {"Next", "player.controls.next();"},
    {"Previous", "player.controls.previous();"},
    {"CurrentPosition", "player.controls.currentPosition();"},
}};

QString onOffLine(const QString &literal, bool on)
{
    return Format(literal, {pairWord(OnOffText, on)});
}

QString rateChangeLine(bool available)
{
    return available ? QStringLiteral("再生速度変更 = 可能") : QStringLiteral("再生速度変更 = 不可");
}

QString attributeLine(const QString &systemName, const QString &value)
{
    return Format(QStringLiteral("%-20s = %s"), {systemName, value});
}

int lastAttributeIndex(int count)
{
    int last = 0;
    // A count of 3 gives 2; 0 gives -1, which fails the callers' i <= last test at once.
    if (__builtin_sub_overflow(count, 1, &last))
        throw std::overflow_error("整数演算でオーバーフローが発生しました。");
    return last;
}

QString operationLine(bool available, const ReportOperation &operation)
{
    return Format(QStringLiteral("%s = %s"), {pairWord(OkNgText, available),
                                             QString::fromLatin1(operation.callText)});
}
