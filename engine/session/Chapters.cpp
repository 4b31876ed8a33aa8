#include "engine/session/Chapters.h"

namespace {

// A seek lands on a chapter's start within a frame or so; a position that close to a start
// counts as in that chapter, so "next" from there does not pick the same one again.
constexpr double startTolerance = 0.25;

} // namespace

int chapterAt(const QList<Chapter> &chapters, double position)
{
    int found = -1;
    for (int i = 0; i < chapters.size(); ++i) {
        if (chapters[i].time <= position + startTolerance)
            found = i;
        else
            break;
    }
    return found;
}

std::optional<double> nextChapterStart(const QList<Chapter> &chapters, double position)
{
    const int next = chapterAt(chapters, position) + 1;
    if (next >= chapters.size())
        return std::nullopt;
    return chapters[next].time;
}

std::optional<double> previousChapterStart(const QList<Chapter> &chapters, double position)
{
    if (chapters.isEmpty())
        return std::nullopt;
    const int current = chapterAt(chapters, position);
    if (current < 0)
        return 0.0;
    if (position - chapters[current].time > chapterRestartThreshold)
        return chapters[current].time;
    return current > 0 ? chapters[current - 1].time : 0.0;
}

QString chapterName(const QList<Chapter> &chapters, int index)
{
    if (index < 0 || index >= chapters.size())
        return {};
    const QString title = chapters[index].title.trimmed();
    return title.isEmpty() ? QStringLiteral("チャプター %1").arg(index + 1) : title;
}
