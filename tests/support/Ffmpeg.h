#pragma once

#include <QStringList>

// Makes a test's media with ffmpeg at test time: args come after "-nostdin -v error -y". True
// when ffmpeg ran and succeeded; what it says on a failure goes to the test's output.
bool ffmpeg(const QStringList &args);
