#pragma once

#include "engine/program.h"
#include "platform/canvas.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ternox::ui {

// The inspector's size: the size it opens at where the screen has room, and the smallest the
// player can make it, where the code shows two columns.
inline constexpr int MachineClientWidth = 700;
inline constexpr int MachineClientHeight = 616;
inline constexpr int MachineMinWidth = 400;
inline constexpr int MachineMinHeight = 480;

inline constexpr int CodeRowHeight = 13;
inline constexpr int CodeMinColumnWidth = 170;
inline constexpr int ScrollBarWidth = 8;

struct TPlace {
    int X = 0;
    int Y = 0;
};

// Where everything of the inspector lies in a client area of the given size. At the full
// width of 700 the window is laid out in rows as wide as the registers' six columns; narrower,
// the rows that do not fit break in two, the registers take fewer columns and the code fewer
// columns of slots, taller. The slots lie in a view of their own that scrolls when they do not
// fit its height; the header above and the events, timeline and hints below stay in place.
struct TMachineLayout {
    int Width = 0;
    int Height = 0;
    // 1. The buttons, right to left from the step at the top right corner: one cycle on, one
    //    back, ten back, the start; the program's and the status's lines end left of them.
    platform::TRect Step, Back, BackTen, Home;
    int FactsTop = 0;
    // 2. The machine's cell, direction, generation and IP; then the registers.
    int CellRule = 0; // the rule above the cell's line
    TPlace Cell, Facing, Generation, IP;
    int RegistersRule = 0;
    int RegisterColumns = 0;
    // 3. The code: its rule and legend, then the view of the slots in columns.
    int CodeRule = 0;
    bool LegendInTwoLines = false;
    platform::TRect CodeView; // the slots' part of the window: it scrolls
    int CodeColumns = 0;
    int CodeRows = 0; // slots to a column
    int CodeColumnWidth = 0;
    // 4. The events to pause at, when the slots' breakpoints stop, the reason the battle
    //    stopped, the timeline and the hints.
    int EventsRule = 0;
    TPlace EventsLabel;
    std::array<platform::TRect, 3> EventBoxes {}; // a machine killed, made, the last one
    platform::TRect BeforeSlotBox; // the slots' breakpoints stop before their slot runs
    TPlace Stopped;
    platform::TRect Timeline;
    int HintTop = 0;
    int HintLines = 0;

    // The height of all the slots' rows, of which the view shows CodeView's height.
    constexpr int CodeHeight() const { return CodeRows * CodeRowHeight; }
    constexpr int MaxScroll() const
    {
        return std::max(0, CodeHeight() - (CodeView.Bottom - CodeView.Top));
    }
    // The row of slot 1..100 with the view scrolled down by `scroll` pixels, in the window.
    constexpr platform::TRect CodeRow(int slot, int scroll) const
    {
        const int column = (slot - 1) / CodeRows;
        const int row = (slot - 1) % CodeRows;
        const int x = 10 + CodeColumnWidth * column;
        const int y = CodeView.Top + 1 + CodeRowHeight * row - scroll;
        return { x - 2, y - 1, x + CodeColumnWidth - 4, y + CodeRowHeight - 1 };
    }
    // The scroll bar's track beside the view, where the slots do not all fit.
    constexpr platform::TRect ScrollTrack() const
    {
        return { Width - 10, CodeView.Top, Width - 10 + ScrollBarWidth, CodeView.Bottom };
    }
    // The part of the track that stands for the rows in view.
    constexpr platform::TRect ScrollThumb(int scroll) const
    {
        const platform::TRect track = ScrollTrack();
        const int length = track.Bottom - track.Top;
        const int thumb = std::clamp(length * length / std::max(1, CodeHeight()), 16, length);
        const int top = track.Top
            + (MaxScroll() == 0 ? 0 : int(int64_t(length - thumb) * scroll / MaxScroll()));
        return { track.Left, top, track.Right, top + thumb };
    }
    // The scroll that shows the row of the slot, from `scroll`: unchanged if it is in view.
    constexpr int ScrollToShow(int slot, int scroll) const
    {
        const platform::TRect row = CodeRow(slot, scroll);
        if (row.Top < CodeView.Top)
            scroll -= CodeView.Top - row.Top;
        else if (row.Bottom > CodeView.Bottom)
            scroll += row.Bottom - CodeView.Bottom;
        return std::clamp(scroll, 0, MaxScroll());
    }
    // The cycle a press at x on the timeline goes to, of the cycles 0..furthest reached.
    constexpr int32_t TimelineCycle(int x, int32_t furthest) const
    {
        const int width = Timeline.Right - Timeline.Left;
        const int at = std::clamp(x - Timeline.Left, 0, width);
        return int32_t((int64_t(at) * furthest + width / 2) / width);
    }
};

constexpr platform::TRect Shifted(const platform::TRect& rect, int dx)
{
    return { rect.Left + dx, rect.Top, rect.Right + dx, rect.Bottom };
}

// The layout of a client area of width × height, at least the minimum size.
constexpr TMachineLayout MachineLayout(int width, int height)
{
    TMachineLayout l;
    l.Width = width = std::max(width, MachineMinWidth);
    l.Height = height = std::max(height, MachineMinHeight);
    const bool full = width >= MachineClientWidth;
    const bool wide = width >= 560; // the facts and the cell's line in one row each

    // 1. The buttons and the lines of the program, the status and the battle's facts.
    l.Step = { width - 46, 8, width - 14, 40 };
    l.Back = Shifted(l.Step, -38);
    l.BackTen = Shifted(l.Step, -76);
    l.Home = Shifted(l.Step, -114);
    l.FactsTop = wide ? 44 : 60;
    int y = l.FactsTop + 17;

    // 2. The cell's line, in two rows where narrow, and the registers.
    l.CellRule = y;
    l.Cell = { 10, y + 6 };
    l.Facing = { 130, y + 6 };
    if (wide) {
        l.Generation = { 340, y + 6 };
        l.IP = { 470, y + 6 };
        y += 24;
    } else {
        l.Generation = { 10, y + 22 };
        l.IP = { 130, y + 22 };
        y += 40;
    }
    l.RegistersRule = y;
    l.RegisterColumns = std::clamp((width - 20) / 110, 1, 6);
    const int registerRows = (engine::RegisterCount + l.RegisterColumns - 1) / l.RegisterColumns;
    y += 22 + 15 * registerRows + 2;

    // 3. The code's rule and legend; the slots in as many columns as the width holds.
    l.CodeRule = y;
    l.LegendInTwoLines = width < 660;
    const int codeTop = y + (l.LegendInTwoLines ? 34 : 19);
    l.CodeColumns = std::clamp((width - 20) / CodeMinColumnWidth, 1, 4);
    l.CodeRows = (engine::CodeSlots + l.CodeColumns - 1) / l.CodeColumns;
    l.CodeColumnWidth = (width - 20) / l.CodeColumns;

    // 4. From the bottom up: the hints, the timeline, the events; the code's view between.
    l.HintLines = full ? 1 : width >= 480 ? 2 : 3;
    l.HintTop = height - 5 - 15 * l.HintLines;
    l.Timeline = { 10, l.HintTop - 48, width - 10, l.HintTop - 36 };
    const int eventRows = full ? 2 : 4;
    l.EventsRule = l.Timeline.Top - 28 - 16 * eventRows;
    const int events = l.EventsRule + 5;
    l.EventsLabel = { 10, events };
    constexpr int boxSize = 10;
    const auto box = [&](int x, int row) {
        const int top = events + 16 * row;
        return platform::TRect { x, top, x + boxSize, top + boxSize };
    };
    if (full) {
        l.EventBoxes = { box(90, 0), box(250, 0), box(420, 0) };
        l.BeforeSlotBox = box(10, 1);
        l.Stopped = { 360, events + 16 };
    } else {
        l.EventBoxes = { box(90, 0), box(250, 0), box(90, 1) };
        l.BeforeSlotBox = box(10, 2);
        l.Stopped = { 10, events + 48 };
    }
    l.CodeView = { 0, codeTop, width, l.EventsRule - 2 };
    return l;
}

// The height at which a window of this width shows every slot without scrolling, but no less
// than the height it opens at.
constexpr int MachineFullHeight(int width)
{
    const TMachineLayout l = MachineLayout(width, MachineMinHeight);
    const int rest = l.Height - (l.CodeView.Bottom - l.CodeView.Top);
    return std::max(MachineClientHeight, rest + l.CodeHeight());
}

} // namespace ternox::ui
