/*
 * Chooses where a second window goes beside a main one, and its client size. Width is settled
 * first: the full width beside the main window, then whatever room is there, then a spot over it.
 * Height follows from that width, and the top edge from the height.
 */
#include "inspector_place.h"

#include "machine_layout.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace ternox::ui {

namespace {

using platform::TRect;

// Each side is tested by itself, since two negative spans would multiply to a positive area; boxes
// that only touch give 0.
int64_t Overlap(const TRect& a, const TRect& b)
{
    const int64_t width = std::min(a.Right, b.Right) - std::max(a.Left, b.Left);
    const int64_t height = std::min(a.Bottom, b.Bottom) - std::max(a.Top, b.Top);
    return width > 0 && height > 0 ? width * height : 0;
}

} // namespace

TPlacement PlaceInspector(const TPlaceRequest& request)
{
    const TRect& screen = request.Screen;
    const TRect& main = request.Main;
    const int frameWidth = request.FrameLeft + request.FrameRight;
    const int frameHeight = request.FrameTop + request.FrameBottom;
    const int rightRoom = screen.Right - (main.Right + WindowGap);
    const int leftRoom = main.Left - WindowGap - screen.Left;
    const int rightX = main.Right + WindowGap;
    const auto leftX = [&](int outer) { return main.Left - WindowGap - outer; };

    // 1.-2. Beside, at the full width or as wide as the room there.
    int x = 0;
    int outer = MachineClientWidth + frameWidth;
    if (outer <= rightRoom) {
        x = rightX;
    } else if (outer <= leftRoom) {
        x = leftX(outer);
    } else if (std::max(rightRoom, leftRoom) >= MachineMinWidth + frameWidth) {
        // The window fills the roomier side up to the screen's edge: with 500 pixels right and 700
        // left it goes left, 700 wide with its frame.
        outer = std::max(rightRoom, leftRoom);
        x = rightRoom >= leftRoom ? rightX : leftX(outer);
    } else {
        // 3. Over the main window: at either edge of the screen, or against either side of
        //    its controls; the first of those that covers the least.
        outer = std::min(MachineMinWidth + frameWidth, screen.Right - screen.Left);
        const int candidates[] = { screen.Left, screen.Right - outer,
            request.Controls.Left - WindowGap - outer, request.Controls.Right + WindowGap };
        std::tuple<int64_t, int64_t> least { INT64_MAX, INT64_MAX };
        for (int candidate : candidates) {
            // The width was capped at the screen's, so the lower bound cannot pass the upper, as
            // clamp requires.
            candidate = std::clamp(candidate, screen.Left, screen.Right - outer);
            const TRect box { candidate, main.Top, candidate + outer, main.Bottom };
            const std::tuple<int64_t, int64_t> covered { Overlap(box, request.Controls),
                Overlap(box, main) };
            // Tuples compare in order, so (0, 5000) beats (10, 0): controls outweigh the rest of
            // the window, and a tie keeps the earlier candidate.
            if (covered < least) {
                least = covered;
                x = candidate;
            }
        }
    }
    const int clientWidth = outer - frameWidth;
    // The minimum height wins even where the screen is shorter.
    const int clientHeight = std::max(MachineMinHeight,
        std::min(MachineFullHeight(clientWidth), screen.Bottom - screen.Top - frameHeight));
    // Level with the main window, but raised to fit: on a screen from 0 to 700, a top of 200 and
    // an outer height of 600 give 100.
    const int y
        = std::max(screen.Top, std::min(main.Top, screen.Bottom - (clientHeight + frameHeight)));
    return { x, y, clientWidth, clientHeight };
}

} // namespace ternox::ui
