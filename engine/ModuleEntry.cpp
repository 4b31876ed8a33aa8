/*
 * Exports the two C functions through which the program reaches the engine: one makes the control,
 * the other starts the probe helpers early.
 */
#include "player/EngineEntryPoint.h"

#include "engine/MpvPlayerControl.h"
#include "library/ProbeHelper.h"

#include <string_view>
#include <type_traits>

extern "C" Q_DECL_EXPORT TMediaPlayerControl *saisei_make_player_control(QWidget *parent)
{
    return new MpvPlayerControl(parent);
}

extern "C" Q_DECL_EXPORT void saisei_prepare_engine()
{
    ProbeHelper::prestart();
}

// The program finds the entry point by name and calls it through MakePlayerControl.
static_assert(std::string_view(EngineEntryPoint) == "saisei_make_player_control");
// A function found by name is called through a cast, where no compiler would notice a changed
// signature.
static_assert(std::is_same_v<MakePlayerControl, decltype(&saisei_make_player_control)>);
static_assert(std::string_view(EnginePrepareEntryPoint) == "saisei_prepare_engine");
static_assert(std::is_same_v<PrepareEngine, decltype(&saisei_prepare_engine)>);
