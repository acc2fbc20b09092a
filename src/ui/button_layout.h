#pragma once

#include "platform/canvas.h"

#include <array>

namespace ternox::ui {

// The seven screen buttons. Tournament and NormalSpeed share one rectangle: Running decides
// which of the two is shown and answered.
enum TButton { Open, Clear, Run, Tournament, NormalSpeed, FastSpeed, Pause, ButtonCount };

using TButtonRects = std::array<platform::TRect, ButtonCount>;

inline constexpr TButtonRects DefaultButtonRects { {
    { 420, 8, 452, 40 }, // Open
    { 420, 60, 452, 92 }, // Clear
    { 420, 114, 452, 146 }, // Run
    { 420, 166, 452, 198 }, // Tournament
    { 420, 166, 452, 198 }, // NormalSpeed
    { 420, 218, 452, 250 }, // FastSpeed
    { 420, 270, 452, 302 }, // Pause
} };

// A press is on a button when it falls inside its rectangle or on any of its four edges.
constexpr bool PointInButton(const platform::TRect& rect, int x, int y)
{
    return rect.Left <= x && x <= rect.Right && rect.Top <= y && y <= rect.Bottom;
}

} // namespace ternox::ui
