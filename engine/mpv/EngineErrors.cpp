/*
 * Maps common loading and output failures to Japanese sentences, with libmpv's own text for the
 * rest.
 */
#include "engine/mpv/EngineErrors.h"

#include <mpv/client.h>

QString engineErrorText(int error)
{
    switch (error) {
    case MPV_ERROR_LOADING_FAILED:
        return QStringLiteral("ファイルを読み込めませんでした");
    case MPV_ERROR_UNKNOWN_FORMAT:
        return QStringLiteral("対応していない形式です");
    case MPV_ERROR_AO_INIT_FAILED:
        return QStringLiteral("音声を出力できません");
    case MPV_ERROR_VO_INIT_FAILED:
        return QStringLiteral("映像を出力できません");
    case MPV_ERROR_NOTHING_TO_PLAY:
        return QStringLiteral("再生できる音声も映像もありません");
    // libmpv has a text for unknown codes too, so the result is not empty.
    default:
        return QString::fromUtf8(mpv_error_string(error));
    }
}
