#include "ui/frm_main.h"
#include "ui/inspector_place.h"
#include "ui/machine_layout.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace ternox;
using platform::TRect;
using ui::MachineLayout;
using ui::TMachineLayout;

bool Inside(const TRect& r, int width, int height)
{
    return 0 <= r.Left && r.Left < r.Right && r.Right <= width && 0 <= r.Top && r.Top < r.Bottom
        && r.Bottom <= height;
}

bool Apart(const TRect& a, const TRect& b)
{
    return a.Right <= b.Left || b.Right <= a.Left || a.Bottom <= b.Top || b.Bottom <= a.Top;
}

// From the smallest size the player can give it to a large screen's, the inspector's parts lie
// inside it, one under the other and apart, and every slot can be scrolled into view.
TEST(InspectorLayout, everySizeKeepsItsPartsApartInsideAndEverySlotWithinReach)
{
    const std::pair<int, int> sizes[]
        = { { 400, 480 }, { 400, 768 }, { 529, 600 }, { 530, 600 }, { 559, 620 }, { 583, 810 },
              { 659, 700 }, { 699, 600 }, { 700, 600 }, { 1000, 900 }, { 2000, 1200 } };
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const TMachineLayout l = MachineLayout(width, height);
        // The buttons, in a row at the top right, apart from one another.
        const TRect buttons[] = { l.Home, l.BackTen, l.Back, l.Step };
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_TRUE(Inside(buttons[k], width, height));
            if (k > 0) {
                EXPECT_LT(buttons[k - 1].Right, buttons[k].Left);
            }
        }
        // The facts' line under the buttons' labels, or left of them with room for its words.
        EXPECT_TRUE(l.FactsTop >= l.Step.Bottom + 16 || l.Home.Left >= 380);
        // Top to bottom: the cell's line, the registers, the legend, the slots, the events, the
        // timeline with its title and ends, the hints.
        EXPECT_LE(l.FactsTop + 15, l.CellRule);
        EXPECT_LE(l.Generation.Y + 15, l.RegistersRule);
        EXPECT_LE(l.IP.Y + 15, l.RegistersRule);
        const int registerRows = (12 + l.RegisterColumns - 1) / l.RegisterColumns;
        EXPECT_LE(l.RegistersRule + 22 + 15 * registerRows, l.CodeRule);
        EXPECT_LE(10 + 110 * (l.RegisterColumns - 1) + 100, width);
        EXPECT_LE(l.CodeRule + (l.LegendInTwoLines ? 33 : 18), l.CodeView.Top);
        EXPECT_LT(l.CodeView.Top + ui::CodeRowHeight, l.CodeView.Bottom); // a row at least
        EXPECT_LE(l.CodeView.Bottom, l.EventsRule);
        for (const TRect& box : l.EventBoxes) {
            EXPECT_TRUE(Inside(box, width, height));
            EXPECT_GT(box.Top, l.EventsRule);
            EXPECT_LE(box.Left + 150, width); // the box's words
            EXPECT_LE(box.Bottom + 6, l.Timeline.Top - 16);
        }
        EXPECT_TRUE(Apart(l.EventBoxes[0], l.EventBoxes[1]));
        EXPECT_TRUE(Apart(l.EventBoxes[1], l.EventBoxes[2]));
        EXPECT_TRUE(Apart(l.EventBoxes[0], l.EventBoxes[2]));
        // The slots' breakpoints' box with its words, below the events, and the reason the
        // battle stopped beside or under it.
        EXPECT_TRUE(Inside(l.BeforeSlotBox, width, height));
        EXPECT_LE(l.BeforeSlotBox.Left + 300, width);
        for (const TRect& box : l.EventBoxes)
            EXPECT_GE(l.BeforeSlotBox.Top, box.Bottom + 4);
        EXPECT_LE(l.BeforeSlotBox.Bottom + 6, l.Timeline.Top - 16);
        EXPECT_TRUE(l.Stopped.Y >= l.BeforeSlotBox.Bottom + 4 || l.Stopped.X >= 10 + 300 + 40);
        EXPECT_LE(l.Stopped.Y + 15, l.Timeline.Top - 16);
        EXPECT_TRUE(Inside(l.Timeline, width, height));
        EXPECT_LE(l.Timeline.Bottom + 17, l.HintTop);
        EXPECT_LE(l.HintTop + 15 * l.HintLines, height);

        // The slots in columns that end before the scroll bar; each slot, scrolled to, lies in
        // the view, and the thumb runs the whole track.
        EXPECT_EQ(
            l.CodeColumns * l.CodeRows >= 100 && (l.CodeColumns - 1) * l.CodeRows < 100, true);
        EXPECT_GE(l.CodeColumnWidth, ui::CodeMinColumnWidth);
        EXPECT_LE(l.CodeRow(100, 0).Right, l.ScrollTrack().Left);
        EXPECT_LE(l.ScrollTrack().Right, width);
        for (int slot = 1; slot <= 100; ++slot) {
            const TRect row = l.CodeRow(slot, l.ScrollToShow(slot, 0));
            EXPECT_TRUE(l.CodeView.Top <= row.Top && row.Bottom <= l.CodeView.Bottom) << slot;
            EXPECT_GE(row.Left, 0);
        }
        EXPECT_EQ(l.ScrollThumb(0).Top, l.ScrollTrack().Top);
        EXPECT_EQ(l.ScrollThumb(l.MaxScroll()).Bottom, l.ScrollTrack().Bottom);
        const int full = ui::MachineFullHeight(width);
        EXPECT_EQ(MachineLayout(width, full).MaxScroll(), 0);
        if (full > ui::MachineClientHeight) {
            EXPECT_GT(MachineLayout(width, full - 1).MaxScroll(), 0);
        }
    }
}

// At the size it opens at on a large screen the inspector is laid out as it always was: all
// hundred slots in four columns of twenty-five, nothing to scroll.
TEST(InspectorLayout, atItsFullSizeShowsEverySlotWithoutScrolling)
{
    const TMachineLayout l = MachineLayout(ui::MachineClientWidth, ui::MachineClientHeight);
    EXPECT_EQ(l.Step, (TRect { 654, 8, 686, 40 }));
    EXPECT_EQ(l.Home, (TRect { 540, 8, 572, 40 }));
    EXPECT_EQ(l.CodeColumns, 4);
    EXPECT_EQ(l.MaxScroll(), 0);
    EXPECT_EQ(l.CodeRow(1, 0), (TRect { 8, 158, 176, 171 }));
    EXPECT_EQ(l.CodeRow(100, 0), (TRect { 518, 470, 686, 483 }));
    EXPECT_EQ(l.EventBoxes[2], (TRect { 420, 493, 430, 503 }));
    EXPECT_EQ(l.Timeline, (TRect { 10, 548, 690, 560 }));
    EXPECT_EQ(ui::MachineFullHeight(ui::MachineClientWidth), ui::MachineClientHeight);
    // A press on the timeline: its ends are the first and the furthest cycle, beyond them too.
    for (const auto& [x, cycle] :
        { std::pair { 0, 0 }, { 10, 0 }, { 350, 500 }, { 690, 1000 }, { 699, 1000 } })
        EXPECT_EQ(l.TimelineCycle(x, 1000), cycle) << x;
}

struct TPlaceCase {
    const char* Screen;
    ui::TPlaceRequest Request;
    ui::TPlacement Expected;
};

// The main window's outer box at (x, y) with a frame, and its controls.
ui::TPlaceRequest Request(TRect screen, int x, int y, int side = 0, int caption = 0)
{
    ui::TPlaceRequest request;
    request.Screen = screen;
    request.Main
        = { x, y, x + ui::FormClientWidth + 2 * side, y + ui::FormClientHeight + caption + side };
    const int left = x + side;
    const int top = y + caption;
    request.Controls = { left + ui::ControlsRect.Left, top + ui::ControlsRect.Top,
        left + ui::ControlsRect.Right, top + ui::ControlsRect.Bottom };
    request.FrameLeft = request.FrameRight = request.FrameBottom = side;
    request.FrameTop = caption;
    return request;
}

// Beside the main window where the screen has room, narrowed where it has less; where it has
// too little, over the arena at the screen's edge, never over the buttons or the program list.
TEST(InspectorPlace, besideTheMainWindowWhereItFitsElseOverTheArenaNotTheControls)
{
    const int tall400 = ui::MachineFullHeight(400);
    ASSERT_GT(tall400, 768); // two columns of fifty slots: as tall as a small screen
    const int tall580 = ui::MachineFullHeight(580);
    const int tall567 = ui::MachineFullHeight(567);
    const TPlaceCase cases[] = {
        // The window centred, as it opens: 2560 has room for the full size to the right.
        { "2560x1440", Request({ 0, 0, 2560, 1440 }, 911, 504), { 1660, 504, 700, 616 } },
        // 1920 has 580 pixels each side: narrowed to the right, taller, up from the bottom.
        { "1920x1080", Request({ 0, 0, 1920, 1080 }, 591, 324),
            { 1340, 1080 - tall580, 580, tall580 } },
        // The same under a window manager's frame, which the inspector gets too.
        { "1920x1080 framed", Request({ 0, 0, 1920, 1080 }, 587, 300, 4, 24),
            { 1344, 1080 - 28 - tall567, 568, tall567 } },
        // Moved to the right edge: the full size to its left.
        { "1920x1080 right", Request({ 0, 0, 1920, 1080 }, 1183, 100), { 471, 100, 700, 616 } },
        // Small screens: over the arena at the screen's left edge, as tall as the screen.
        { "1024x768", Request({ 0, 0, 1024, 768 }, 140, 154), { 0, 0, 400, 768 } },
        { "1366x768", Request({ 0, 0, 1366, 768 }, 314, 168), { 0, 0, 400, 768 } },
        { "1024x768 left", Request({ 0, 0, 1024, 768 }, 0, 154), { 0, 0, 400, 768 } },
        { "1024x768 right", Request({ 0, 0, 1024, 768 }, 287, 154), { 0, 0, 400, 768 } },
        // A panel above the free area: the inspector keeps below it.
        { "1024x768 panel", Request({ 0, 30, 1024, 768 }, 140, 184), { 0, 30, 400, 738 } },
    };
    for (const TPlaceCase& c : cases) {
        SCOPED_TRACE(c.Screen);
        const ui::TPlacement place = ui::PlaceInspector(c.Request);
        EXPECT_EQ(place, c.Expected);
        const ui::TPlaceRequest& r = c.Request;
        const TRect outer { place.X, place.Y,
            place.X + place.ClientWidth + r.FrameLeft + r.FrameRight,
            place.Y + place.ClientHeight + r.FrameTop + r.FrameBottom };
        EXPECT_TRUE(r.Screen.Left <= outer.Left && outer.Right <= r.Screen.Right
            && r.Screen.Top <= outer.Top && outer.Bottom <= r.Screen.Bottom);
        EXPECT_TRUE(Apart(outer, r.Controls));
        EXPECT_GE(place.ClientWidth, ui::MachineMinWidth);
    }
}

} // namespace
