#pragma once

#include <QString>

// The title the program goes by: the executable's file name after the last '/', cut at its
// first '.', every character after the first in lower case ("VIEWER.Release.EXE" -> "Viewer").
QString applicationTitleFromPath(const QString &executablePath);

// The title of the running program, derived once from its executable's path.
QString applicationTitle();
