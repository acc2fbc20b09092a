#pragma once

#include "engine/program.h"
#include "platform/canvas.h"

namespace ternox::ui {

inline constexpr platform::TColor BackgroundTop = engine::Rgb(49, 60, 102); // navy
inline constexpr platform::TColor BackgroundBottom = engine::Rgb(104, 143, 161); // grey teal
inline constexpr platform::TColor ButtonFace = engine::Rgb(49, 60, 102);
inline constexpr platform::TColor MotifLine = engine::Rgb(217, 237, 247); // pale blue-white
inline constexpr platform::TColor MotifFill = engine::Rgb(84, 95, 136); // slate blue

inline constexpr int ButtonSize = 32;

// The window's pictures, drawn once at start-up.
void DrawBackground(platform::TBitmap& imgBG); // 10 x 465, navy at the top to grey teal
void DrawOpenButton(platform::TBitmap& picture); // a sheet with an arrow leaving it
void DrawClearButton(platform::TBitmap& picture); // a large cross over a faint sheet
void DrawRunButton(platform::TBitmap& picture); // a trefoil around a small ring
void DrawNormalSpeedButton(platform::TBitmap& picture); // one triangle
void DrawFastSpeedButton(platform::TBitmap& picture); // two triangles
void DrawPauseButton(platform::TBitmap& picture); // two bars
void DrawTournamentButton(platform::TBitmap& picture); // a U-turn arrow
void DrawStepButton(platform::TBitmap& picture); // the inspector's: a triangle against a bar
void DrawBackButton(platform::TBitmap& picture); // the same, pointing back
void DrawBackTenButton(platform::TBitmap& picture); // two triangles pointing back
void DrawHomeButton(platform::TBitmap& picture); // a bar, then two triangles pointing to it
// 32 x 32 in the 16 classic colours: a machine with its chevron, "mov" and "jmp".
void DrawIcon(platform::TBitmap& icon);

} // namespace ternox::ui
