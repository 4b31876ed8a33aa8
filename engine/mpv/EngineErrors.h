#pragma once

#include <QString>

// An error code of the engine (mpv_error) in the user's words.
QString engineErrorText(int error);
