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

// Optional, and resolved by the same name: starts, on the loading thread, what the control
// will need and can start on any thread (the helpers that read headers), so that it is ready
// by the time the window makes the control.
inline constexpr char EnginePrepareEntryPoint[] = "saisei_prepare_engine";
using PrepareEngine = void (*)();
