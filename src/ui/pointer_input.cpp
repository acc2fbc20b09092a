#include "frm_main.h"

#include <QKeyEvent>
#include <algorithm>

namespace ternox::ui {

// Which mouse button and which modifier keys do not matter: every press is the same.
void TfrmMain::FormMouseDown(platform::TMouseButton, platform::TShiftState, int x, int y)
{
    const auto on = [&](TButton button) { return PointInButton(ButtonRects[button], x, y); };

    // 1. While the result box is up a press only closes it, wherever it falls.
    if (FGame.ResultShown()) {
        FGame.DismissResult();
        return;
    }
    // A press on the arena shows that cell in the inspector; the buttons lie beside it.
    if (x >= 10 && x <= 410 && y >= 10 && y <= 410) {
        InspectCell(std::min((x - 10) / 20 + 1, engine::ArenaSize),
            std::min((y - 10) / 20 + 1, engine::ArenaSize));
        return;
    }
    if (PointInButton(VisitsSwitch, x, y)) {
        SetVisitsShown(!ShowVisits);
        return;
    }
    // 2.-4. The buttons offered always.
    if (on(Open))
        OpenProgram();
    if (on(Run) && FGame.Battle().ProgramCount > 0)
        FGame.StartEmulation();
    if (on(Clear))
        FGame.ClearAll();
    // 5.-6. The shared rectangle answers by Running as the steps above left it.
    if (FGame.Battle().Running) {
        if (on(NormalSpeed))
            FGame.SetSpeed(game::NormalInterval);
        if (on(FastSpeed))
            FGame.SetSpeed(game::FastInterval);
        if (on(Pause))
            FGame.TogglePause();
    } else if (on(Tournament)) {
        FGame.RunTournament();
    }
    // The inspector shows the battle's speed and whether it is paused.
    if (frmMachine)
        frmMachine->Refresh();
}

// M shows or hides the map of the cells. While a battle is paused, → runs one cycle and Shift+→
// ten, ← goes back one and Shift+← ten, Home goes back to the start; other keys do nothing.
void TfrmMain::FormKeyDown(int key, platform::TShiftState shift)
{
    if (key == Qt::Key_M) {
        SetVisitsShown(!ShowVisits);
        return;
    }
    StepKey(FGame, key, shift);
}

} // namespace ternox::ui
