#pragma once

#include "platform/canvas.h"

namespace ternox::ui {

// What the inspector's placement knows, in screen pixels (boxes with Right and Bottom just
// outside them): the screen's area free for windows, the main window's outer box, the part of
// it that holds its controls (the buttons, the program list and the counters), and the frame a
// window gets around its client area.
struct TPlaceRequest {
    platform::TRect Screen;
    platform::TRect Main;
    platform::TRect Controls;
    int FrameLeft = 0, FrameTop = 0, FrameRight = 0, FrameBottom = 0;
};

// Where the inspector opens: its client area's size and its outer box's top-left corner.
struct TPlacement {
    int X = 0; // the outer box's corner, frame included
    int Y = 0;
    int ClientWidth = 0;
    int ClientHeight = 0;

    friend bool operator==(const TPlacement&, const TPlacement&) = default;
};

inline constexpr int WindowGap = 12; // between the main window and the inspector beside it

// Where the inspector opens:
// 1. beside the main window at its full size, to the right, else to the left;
// 2. else beside it on the side with more room, narrowed to that room, if that leaves at
//    least the inspector's minimum width;
// 3. else over the main window at the minimum width, where it covers the least of the main
//    window's controls and then the least of the main window: on a small screen, over the
//    arena at the screen's edge.
// It is as tall as its width needs to show all the code, within the screen, level with the
// main window's top where that fits.
TPlacement PlaceInspector(const TPlaceRequest& request);

} // namespace ternox::ui
