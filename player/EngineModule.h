#pragma once

// The engine module (saisei-engine.so) and its one entry point, which makes the real control.
// The program loads the module at run time (app/EngineLoader.h); tests link the engine instead.

class QWidget;
class TMediaPlayerControl;

// The name the program resolves in the module.
inline constexpr char EngineEntryPoint[] = "saisei_make_player_control";

// Makes the control on libmpv as a child of parent. Throws PlayerError when the engine
// cannot start.
using MakePlayerControl = TMediaPlayerControl *(*)(QWidget *parent);
