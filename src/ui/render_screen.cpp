#include "frm_main.h"
#include "game/display_text.h"

#include <algorithm>
#include <array>
#include <string>

namespace ternox::ui {

using platform::clWhite;
using platform::TBrushStyle;
using platform::TCanvas;

namespace {

constexpr platform::TColor GridColor = engine::Rgb(180, 180, 180);

// The footer: the game's credits on the left, its version at the right.
constexpr std::string_view Credits
    = "Тернокс — битва программ для боевых машин. © Команда Тернокса";
constexpr std::string_view VersionLabel = "версия " TERNOX_VERSION;

constexpr std::string_view ListHeader = "Имя программы         Процессы   Поколение";

std::string Number(int32_t value)
{
    return std::to_string(value);
}

// A button's label stands two pixels under its picture, moved left by `Shift` to sit
// under its middle.
struct TButtonLabel {
    TButton Button;
    std::string_view Text;
    int Shift;
};

constexpr TButtonLabel AlwaysOffered[] = {
    { Open, "открыть", 4 },
    { Clear, "удалить", 4 },
    { Run, "эмуляция", 8 },
};
constexpr TButtonLabel TournamentLabel { Tournament, "турнир", 1 };

// The arrowhead of a machine facing `dir`, two segments from the cell's grid corner.
struct TArrowhead {
    int x1, y1, x2, y2; // first segment
    int x3, y3, x4, y4; // second segment
};

constexpr TArrowhead Arrowheads[5] = {
    {}, { 7, 13, 3, 9, 4, 9, 8, 5 }, // left
    { 13, 7, 9, 3, 9, 4, 5, 8 }, // up
    { 12, 13, 16, 9, 15, 9, 11, 5 }, // right
    { 13, 12, 9, 16, 9, 15, 5, 11 }, // down
};

} // namespace

int TfrmMain::VisitsProgram() const
{
    return frmMachine && frmMachine->isVisible() ? frmMachine->Content().Owner : 0;
}

void TfrmMain::SetVisitsShown(bool shown)
{
    ShowVisits = shown;
    RenderScreen();
}

void TfrmMain::DrawVisits(TCanvas& canvas) const
{
    const game::TProfile& profile = FGame.Debugger().Profile();
    const int program = VisitsProgram();
    std::array<uint64_t, engine::CellCount> turns {};
    for (int k = 1; k <= FGame.Battle().ProgramCount; ++k)
        if (program == 0 || program == k)
            for (size_t i = 0; i < turns.size(); ++i)
                turns[i] += profile.Programs[size_t(k)].Visits[i];
    const uint64_t most = *std::max_element(turns.begin(), turns.end());
    if (most == 0)
        return;
    const platform::TColor tint
        = program ? FGame.Battle().Programs[size_t(program)].Color : clWhite;
    for (int y = 1; y <= engine::ArenaSize; ++y) {
        for (int x = 1; x <= engine::ArenaSize; ++x) {
            const uint64_t count = turns[engine::TArena::Index(x, y)];
            if (count == 0)
                continue;
            // A visited cell is at least a quarter of the way to the tint.
            const double share = 0.25 + 0.75 * double(count) / double(most);
            const int x0 = 10 + 20 * (x - 1);
            const int y0 = 10 + 20 * (y - 1);
            const platform::TColor under = canvas.Pixel(x0 + 10, y0 + 10);
            const auto mix = [&](uint8_t from, uint8_t to) {
                return uint32_t(from + (to - from) * share + 0.5);
            };
            canvas.Brush.SetColor(mix(platform::RedOf(under), platform::RedOf(tint))
                | mix(platform::GreenOf(under), platform::GreenOf(tint)) << 8
                | mix(platform::BlueOf(under), platform::BlueOf(tint)) << 16);
            canvas.FillRect({ x0 + 1, y0 + 1, x0 + 20, y0 + 20 });
        }
    }
    canvas.Brush.SetStyle(TBrushStyle::Clear);
}

void TfrmMain::RenderScreen()
{
    const game::TBattle& battle = FGame.Battle();
    TCanvas& canvas = BackBuffer.Canvas();

    // 1. White text of 8 points, a transparent brush.
    canvas.Font.SetColor(clWhite);
    canvas.Font.SetSize(8);
    canvas.Brush.SetStyle(TBrushStyle::Clear);

    // 2. The background over the whole window.
    canvas.StretchDraw({ 0, 0, FW, FH }, imgBG);

    // 3. The buttons offered always, with their labels.
    const auto draw = [&](TButton button, const platform::TBitmap& picture) {
        canvas.Draw(ButtonRects[button].Left, ButtonRects[button].Top, picture);
    };
    const auto label = [&](const TButtonLabel& text) {
        const platform::TRect& rect = ButtonRects[text.Button];
        canvas.TextOut(rect.Left - text.Shift, rect.Bottom + 2, text.Text);
    };
    draw(Open, imgOpenProg);
    draw(Clear, imgClearList);
    draw(Run, imgRunProg);
    for (const TButtonLabel& text : AlwaysOffered)
        label(text);

    // 4. The speed buttons during a game, the tournament button otherwise.
    if (battle.Running) {
        draw(NormalSpeed, imgSpd1);
        draw(FastSpeed, imgSpd2);
        draw(Pause, imgSpd3);
    } else {
        draw(Tournament, imgBtnTurnam);
        label(TournamentLabel);
    }

    // 5. The grid: 20 x 20 squares of 20 pixels from (10, 10).
    canvas.Pen.SetColor(GridColor);
    canvas.MoveTo(10, 10);
    canvas.LineTo(10, 410);
    canvas.MoveTo(10, 10);
    canvas.LineTo(410, 10);
    for (int i = 1; i <= engine::ArenaSize; ++i) {
        const int g = 10 + 20 * i;
        canvas.MoveTo(g, 10);
        canvas.LineTo(g, 411);
        canvas.MoveTo(10, g);
        canvas.LineTo(411, g);
    }

    // 5a. The map of the cells: each tinted in the program's colour by the turns taken there,
    //     the busiest cell the fullest.
    if (ShowVisits)
        DrawVisits(canvas);

    // 6. The machines, row by row: a circle in the program's colour and an arrowhead.
    for (int y = 1; y <= engine::ArenaSize; ++y) {
        for (int x = 1; x <= engine::ArenaSize; ++x) {
            if (battle.Arena.Empty(x, y))
                continue;
            // A copy of the cell's record: the arena keeps machines in its own form.
            const engine::TMachine machine = battle.Arena.Machine(x, y);
            const int x0 = 10 + 20 * (x - 1);
            const int y0 = 10 + 20 * (y - 1);
            canvas.Brush.SetColor(machine.Color);
            canvas.Pen.SetColor(clWhite);
            canvas.Ellipse(x0 + 1, y0 + 1, x0 + 19, y0 + 19);
            if (machine.Dir < 1 || machine.Dir > 4)
                continue;
            const TArrowhead& a = Arrowheads[machine.Dir];
            canvas.MoveTo(x0 + a.x1, y0 + a.y1);
            canvas.LineTo(x0 + a.x2, y0 + a.y2);
            canvas.MoveTo(x0 + a.x3, y0 + a.y3);
            canvas.LineTo(x0 + a.x4, y0 + a.y4);
        }
    }

    // 7. The program list: number, name, live machines, deepest generation, colour.
    if (battle.ProgramCount > 0) {
        canvas.TextOut(484, 8, ListHeader);
        for (int i = 1; i <= battle.ProgramCount; ++i) {
            const int r = 15 + 15 * i;
            const engine::TProgramSlot& program = battle.Programs[size_t(i)];
            canvas.TextOut(500, r, Number(i) + ":");
            // A name of ten wide characters (such as the replacement characters of a binary
            // file's name line) would run into the machine count: it is kept to its column.
            canvas.TextRect({ 520, r - 2, 620, r + 15 }, 520, r, game::DisplayName(program.Name));
            canvas.TextOut(620, r, Number(battle.Processes[size_t(i)]));
            canvas.TextOut(680, r, Number(program.MaxGeneration));
            canvas.Brush.SetColor(program.Color);
            canvas.Pen.SetColor(clWhite);
            canvas.Rectangle(488, r + 2, 498, r + 12);
        }
    }

    // 8. The footer.
    canvas.TextOut(10, 416, Credits);
    canvas.TextOut(FW - 120, 416, VersionLabel);

    // 9. The counters, and the map's switch under them.
    canvas.TextOut(500, 300, "Время: " + Number(battle.Seconds) + " секунд");
    canvas.TextOut(500, 315, "Циклы: " + Number(battle.Cycles));
    canvas.Pen.SetColor(clWhite);
    canvas.Brush.SetStyle(TBrushStyle::Clear);
    canvas.Rectangle(
        VisitsSwitch.Left + 4, VisitsSwitch.Top + 3, VisitsSwitch.Left + 14, VisitsSwitch.Top + 13);
    if (ShowVisits) {
        canvas.MoveTo(VisitsSwitch.Left + 6, VisitsSwitch.Top + 8);
        canvas.LineTo(VisitsSwitch.Left + 8, VisitsSwitch.Top + 11);
        canvas.LineTo(VisitsSwitch.Left + 12, VisitsSwitch.Top + 5);
    }
    const int mapped = VisitsProgram();
    canvas.TextOut(VisitsSwitch.Left + 20, VisitsSwitch.Top + 1,
        ShowVisits && mapped ? "карта ходов программы " + Number(mapped) + " (M)"
                             : std::string("карта ходов (M)"));

    // 10. The result box, centred on the window.
    if (FGame.ResultShown()) {
        const int cx = FW / 2;
        const int cy = FH / 2;
        const platform::TRect box { cx - 200, cy - 100, cx + 200, cy + 100 };
        canvas.StretchDraw(box, imgBG);
        canvas.Brush.SetStyle(TBrushStyle::Clear);
        canvas.Pen.SetColor(clWhite);
        canvas.Rectangle(box);
        // A draw names no program: its swatch is white.
        const bool named
            = !battle.IsDraw && battle.Winner >= 1 && battle.Winner <= engine::MaxPrograms;
        const engine::TProgramSlot& winner = battle.Programs[size_t(named ? battle.Winner : 0)];
        canvas.Brush.SetColor(named ? winner.Color : clWhite);
        canvas.Rectangle(cx - 190, cy - 88, cx - 180, cy - 78);
        const int tx = cx - 175;
        if (battle.IsDraw) {
            canvas.TextOut(tx, cy - 90, "Ничья!");
        } else {
            canvas.TextOut(tx, cy - 90,
                Number(battle.Winner) + ": " + game::DisplayName(winner.Name) + " победил.");
        }
        canvas.TextOut(tx, cy - 75,
            "Общее количество времени эмуляции: " + Number(battle.Seconds) + " секунд.");
        canvas.TextOut(
            tx, cy - 60, "Общее количество циклов эмуляции: " + Number(battle.Cycles) + ".");
        if (!battle.IsDraw) {
            canvas.TextOut(tx, cy - 45,
                "Количество поколений процессов: " + Number(winner.MaxGeneration) + ".");
        }
    }

    // 11. One copy to the window; the inspector, if it is behind, composed at the same cycle.
    Present(BackBuffer);
    if (frmMachine)
        frmMachine->ComposeIfStale();
}

} // namespace ternox::ui
