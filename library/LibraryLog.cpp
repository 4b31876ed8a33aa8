/*
 * Defines the library's log category, silent below info level by default.
 */
#include "library/LibraryLog.h"

Q_LOGGING_CATEGORY(lcLibrary, "saisei.library", QtInfoMsg)
