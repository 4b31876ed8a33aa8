/*
 * Defines the engine's log category; debug messages are off by default.
 */
#include "engine/EngineLog.h"

Q_LOGGING_CATEGORY(lcEngine, "saisei.engine", QtInfoMsg)
