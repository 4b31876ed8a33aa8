/*
 * Defines the saisei.desktop log category; debug messages are off by default.
 */
#include "desktop/DesktopLog.h"

Q_LOGGING_CATEGORY(lcDesktop, "saisei.desktop", QtInfoMsg)
