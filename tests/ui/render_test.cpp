#include "ui/artwork.h"
#include "ui_support.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace {

using namespace ternox;
using engine::Rgb;
using platform::clWhite;
using platform::TBitmap;
using platform::TColor;
using tests::PixelAt;

constexpr TColor GridColor = Rgb(180, 180, 180);

class RenderScreen : public testing::Test {
protected:
    RenderScreen()
        : Form(tests::MakeWindow())
        , Battle(Form->Game().Battle())
    {
    }

    TColor At(int x, int y) const { return PixelAt(Form->Screen(), x, y); }

    // Puts a program into the table as a load would, without a file.
    void AddProgram(std::string_view name, int processes = 1, int generation = 1)
    {
        const int k = ++Battle.ProgramCount;
        engine::TProgramSlot& slot = Battle.Programs[size_t(k)];
        slot.Name.Length = uint8_t(name.size());
        std::copy(name.begin(), name.end(), slot.Name.Chars.begin());
        slot.Color = Battle.Palette[size_t(k)];
        slot.MaxGeneration = generation;
        Battle.Processes[size_t(k)] = processes;
    }

    // Seeds the arena with one machine per loaded program, each at its (x, y) facing its
    // direction, through the game's own seeding with scripted draws.
    void Seed(std::initializer_list<std::array<int, 3>> machines)
    {
        std::vector<uint32_t> draws;
        for (const auto& [x, y, dir] : machines)
            draws.insert(draws.end(), { uint32_t(x - 1), uint32_t(y - 1), uint32_t(dir - 1) });
        tests::TScriptedDraws random(std::move(draws));
        engine::SeedArena(Battle, random);
    }

    // Raises the result box as a decided battle does: a tick of the cycle timer finds
    // `winner` the one program left (0: none left, which the last program wins). The
    // machine counts are kept.
    void RaiseResult(int winner)
    {
        const auto processes = Battle.Processes;
        for (int k = 1; k <= Battle.ProgramCount; ++k)
            Battle.Processes[size_t(k)] = k == winner ? 1 : 0;
        Form->Game().tmrMainTimer();
        Battle.Processes = processes;
        ASSERT_TRUE(Form->Game().ResultShown());
    }

    int WhiteIn(int left, int top, int right, int bottom) const
    {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                count += At(x, y) == clWhite;
        return count;
    }

    bool SameAs(const TBitmap& picture, int left, int top) const
    {
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                if (At(left + x, top + y) != PixelAt(picture, x, y))
                    return false;
        return true;
    }

    std::unique_ptr<ui::TfrmMain> Form;
    game::TBattle& Battle;
};

TEST_F(RenderScreen, BackBufferIsTheOuterWindowSize)
{
    EXPECT_EQ(Form->W(), 743);
    EXPECT_EQ(Form->H(), 460);
    EXPECT_EQ(Form->Screen().Width(), 743);
    EXPECT_EQ(Form->Screen().Height(), 460);
}

TEST_F(RenderScreen, GridLinesLeaveOutTheirEndPoints)
{
    Form->RenderScreen();
    struct TCase {
        int x, y;
        bool grid;
    };
    const TCase cases[] = {
        { 10, 10, true },
        { 10, 409, true },
        { 409, 10, true },
        { 30, 25, true },
        { 25, 30, true },
        { 410, 410, true },
        { 10, 410, true },
        { 410, 10, true },
        { 250, 390, true },
        { 411, 410, false },
        { 410, 411, false },
        { 9, 10, false },
        { 10, 9, false },
        { 20, 20, false },
        { 399, 401, false },
    };
    for (const auto& [x, y, grid] : cases)
        EXPECT_EQ(At(x, y) == GridColor, grid) << "at " << x << "," << y;
}

// The arrowheads by direction, from the cell's grid corner: each segment's points are
// white, its end point is not painted by it.
struct TArrowCase {
    int Dir;
    int Segments[2][4];
    friend void PrintTo(const TArrowCase& c, std::ostream* out) { *out << "Dir " << c.Dir; }
};

class MachineArrow : public RenderScreen, public testing::WithParamInterface<TArrowCase> { };

TEST_P(MachineArrow, CircleInProgramColourOutlinedWhiteWithArrowheadByDirection)
{
    const TArrowCase c = GetParam();
    AddProgram("Hunter");
    Seed({ { 3, 5, c.Dir } });
    const TColor color = Battle.Palette[1];
    Form->RenderScreen();
    const int x0 = 10 + 20 * 2;
    const int y0 = 10 + 20 * 4;
    EXPECT_EQ(At(x0 + 4, y0 + 14), color); // fill, clear of every arrowhead
    EXPECT_EQ(At(x0 + 14, y0 + 4), color);
    EXPECT_EQ(At(x0 + 1, y0 + 9), clWhite); // the outline in the box x0+1 .. x0+18
    EXPECT_EQ(At(x0 + 18, y0 + 10), clWhite);
    EXPECT_EQ(At(x0 + 9, y0 + 1), clWhite);
    EXPECT_EQ(At(x0 + 10, y0 + 18), clWhite);
    EXPECT_NE(At(x0 + 19, y0 + 10), clWhite);
    EXPECT_NE(At(x0 + 10, y0 + 19), clWhite);
    int arrow = 0;
    for (const auto& s : c.Segments) {
        const int steps = std::abs(s[2] - s[0]);
        const int dx = (s[2] - s[0]) / steps;
        const int dy = (s[3] - s[1]) / steps;
        for (int i = 0; i < steps; ++i)
            EXPECT_EQ(At(x0 + s[0] + i * dx, y0 + s[1] + i * dy), clWhite) << "step " << i;
        arrow += steps;
    }
    // Nothing else white inside the circle: count white pixels strictly inside the outline.
    int whiteInside = 0;
    for (int y = 4; y <= 15; ++y)
        for (int x = 4; x <= 15; ++x)
            whiteInside += At(x0 + x, y0 + y) == clWhite;
    EXPECT_LE(whiteInside, arrow);
    EXPECT_GE(whiteInside, arrow - 2); // a segment's first pixel may lie on the 4..15 border
}

std::string DirectionName(const testing::TestParamInfo<TArrowCase>& info)
{
    constexpr const char* Names[] = { "", "Left", "Up", "Right", "Down" };
    return Names[info.param.Dir];
}

INSTANTIATE_TEST_SUITE_P(EveryDirection, MachineArrow,
    testing::Values(TArrowCase { 1, { { 7, 13, 3, 9 }, { 4, 9, 8, 5 } } },
        TArrowCase { 2, { { 13, 7, 9, 3 }, { 9, 4, 5, 8 } } },
        TArrowCase { 3, { { 12, 13, 16, 9 }, { 15, 9, 11, 5 } } },
        TArrowCase { 4, { { 13, 12, 9, 16 }, { 9, 15, 5, 11 } } }),
    DirectionName);

TEST_F(RenderScreen, ArrowTipsLeftOutByTheirSegmentsShowTheFill)
{
    AddProgram("Hunter");
    AddProgram("Replicator");
    // Left: the first segment ends at (3, 9), left out; right: it ends at (16, 9).
    Seed({ { 1, 1, 1 }, { 2, 1, 3 } });
    Form->RenderScreen();
    EXPECT_EQ(At(10 + 3, 10 + 9), Battle.Palette[1]);
    EXPECT_EQ(At(10 + 4, 10 + 9), clWhite);
    EXPECT_EQ(At(30 + 16, 10 + 9), Battle.Palette[2]);
    EXPECT_EQ(At(30 + 15, 10 + 9), clWhite);
}

TEST_F(RenderScreen, WithNoProgramTheListHeaderIsAbsent)
{
    Form->RenderScreen();
    EXPECT_EQ(WhiteIn(484, 8, 737, 22), 0);
    AddProgram("Hunter");
    Form->RenderScreen();
    EXPECT_GT(WhiteIn(484, 8, 737, 22), 50);
}

TEST_F(RenderScreen, EachProgramHasASwatchInItsColourOutlinedWhite)
{
    AddProgram("Hunter");
    AddProgram("Replicator");
    AddProgram("Sitter");
    Form->RenderScreen();
    for (int i = 1; i <= 3; ++i) {
        const int r = 15 + 15 * i;
        EXPECT_EQ(At(493, r + 7), Battle.Palette[size_t(i)]) << "program " << i;
        EXPECT_EQ(At(488, r + 2), clWhite);
        EXPECT_EQ(At(497, r + 11), clWhite);
        EXPECT_NE(At(498, r + 7), clWhite);
        EXPECT_NE(At(493, r + 12), clWhite);
    }
    EXPECT_EQ(WhiteIn(486, 15 + 15 * 4, 500, 15 + 15 * 5), 0); // no fourth row
}

TEST_F(RenderScreen, ButtonsFollowRunning)
{
    TBitmap tournament, normal, fast, pause;
    ui::DrawTournamentButton(tournament);
    ui::DrawNormalSpeedButton(normal);
    ui::DrawFastSpeedButton(fast);
    ui::DrawPauseButton(pause);

    Form->RenderScreen();
    EXPECT_TRUE(SameAs(tournament, 420, 166));
    EXPECT_GT(WhiteIn(419, 200, 460, 214), 20); // "турнир"
    EXPECT_EQ(WhiteIn(420, 218, 452, 250), 0);
    EXPECT_EQ(WhiteIn(420, 270, 452, 302), 0);

    Battle.Running = true;
    Form->RenderScreen();
    EXPECT_TRUE(SameAs(normal, 420, 166));
    EXPECT_TRUE(SameAs(fast, 420, 218));
    EXPECT_TRUE(SameAs(pause, 420, 270));
    EXPECT_EQ(WhiteIn(419, 200, 460, 214), 0);
}

TEST_F(RenderScreen, ResultBoxOfAWinIsFramedWhiteWithTheWinnersSwatch)
{
    AddProgram("Hunter");
    AddProgram("Replicator");
    RaiseResult(2);
    Form->RenderScreen();
    const int cx = 743 / 2, cy = 460 / 2;
    for (const auto& [x, y] : { std::pair { cx - 200, cy - 100 }, { cx + 199, cy + 99 },
             { cx - 200, cy + 99 }, { cx, cy - 100 }, { cx + 199, cy } })
        EXPECT_EQ(At(x, y), clWhite) << "frame at " << x << "," << y;
    EXPECT_NE(At(cx + 200, cy), clWhite);
    EXPECT_NE(At(cx, cy + 100), clWhite);
    EXPECT_EQ(At(cx - 185, cy - 83), Battle.Palette[2]);
    EXPECT_EQ(At(cx - 190, cy - 88), clWhite);
    EXPECT_GT(WhiteIn(cx - 175, cy - 45, cx + 190, cy - 32), 50); // the generations line
}

TEST_F(RenderScreen, ResultBoxOfADrawHasAWhiteSwatchAndNoGenerationsLine)
{
    AddProgram("Hunter");
    AddProgram("Replicator");
    RaiseResult(0);
    Battle.IsDraw = true; // as a tournament's draw leaves it
    Battle.Winner = 0;
    Form->RenderScreen();
    const int cx = 743 / 2, cy = 460 / 2;
    EXPECT_EQ(At(cx - 185, cy - 83), clWhite);
    EXPECT_GT(WhiteIn(cx - 175, cy - 90, cx + 190, cy - 77), 20); // "Ничья!"
    EXPECT_EQ(WhiteIn(cx - 175, cy - 45, cx + 190, cy - 32), 0);
}

TEST_F(RenderScreen, TournamentResultStandsOverAnEmptyArenaWithItsTotals)
{
    AddProgram("Sitter");
    AddProgram("Sitter");
    Form->Game().RunTournament(); // two sitters never meet: a draw after 50000 cycles
    ASSERT_TRUE(Form->Game().ResultShown());
    ASSERT_TRUE(Battle.IsDraw);
    for (int y = 1; y <= 20; ++y)
        for (int x = 1; x <= 20; ++x)
            EXPECT_EQ(Battle.Arena(x, y).Empty, 1);
    const auto cyclesLine = [&] {
        Form->RenderScreen();
        QImage line = Form->Screen().Image().copy(371 - 175, 230 - 60, 370, 13);
        return line;
    };
    const QImage first = cyclesLine();
    EXPECT_EQ(cyclesLine(), first); // a redraw shows the same totals, not 0
}

// The footer's right end shows the version, pixel for pixel the label as the canvas writes it
// (the background there has no white of its own).
TEST_F(RenderScreen, FooterShowsTheVersion)
{
    Form->RenderScreen();
    const std::string label = "версия " TERNOX_VERSION;
    TBitmap expected(120, 16);
    platform::TCanvas& canvas = expected.Canvas();
    canvas.Brush.SetColor(platform::clBlack);
    canvas.FillRect({ 0, 0, 120, 16 });
    canvas.Font.SetColor(clWhite);
    canvas.Font.SetSize(8);
    canvas.Brush.SetStyle(platform::TBrushStyle::Clear);
    canvas.TextOut(0, 0, label);
    const int left = 743 - 120;
    int white = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 120 && left + x < 737; ++x) {
            const bool shown = At(left + x, 416 + y) == clWhite;
            EXPECT_EQ(shown, PixelAt(expected, x, y) == clWhite) << x << "," << y;
            white += shown;
        }
    EXPECT_GT(white, 40);
}

// Texts of the widest kind must keep inside their places: the header and the list inside the
// window (a full arena of one program, a deep lineage), the result lines inside the box even
// with the counters at their limits, the counters apart from each other.
TEST_F(RenderScreen, TextsFitTheirPlaces)
{
    AddProgram("WWWWWWWWWW", 400, 99999);
    RaiseResult(1);
    Battle.Programs[1].MaxGeneration = -2147483647;
    Battle.Seconds = -2147483647;
    Battle.Cycles = 2147483647;
    Form->RenderScreen();
    const int cx = 743 / 2, cy = 460 / 2;
    // Inside the box, text stays clear of the frame by two pixels.
    EXPECT_EQ(WhiteIn(cx + 197, cy - 99, cx + 199, cy + 99), 0);
    // The counters: the line under "Время" and above "Циклы" stays clear.
    Form->Game().DismissResult();
    Battle.Programs[1].MaxGeneration = 99999;
    Battle.Seconds = 9999999;
    Battle.Cycles = 999999999;
    Form->RenderScreen();
    EXPECT_EQ(WhiteIn(737, 0, 743, 460), 0); // nothing reaches past the client area
    EXPECT_GT(WhiteIn(500, 300, 737, 314), 30);
    EXPECT_GT(WhiteIn(500, 315, 737, 329), 30);
    EXPECT_EQ(WhiteIn(500, 329, 737, 331), 0);
    // The header ends before the window's edge.
    EXPECT_EQ(WhiteIn(730, 8, 737, 22), 0);
}

} // namespace
