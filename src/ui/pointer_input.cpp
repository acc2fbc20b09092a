#include "frm_main.h"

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
    // 2.-4. The buttons offered always.
    if (on(Open))
        FGame.OpenProgram();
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
}

} // namespace ternox::ui
