#pragma once

#include "asm/load.h"
#include "button_layout.h"
#include "frm_machine.h"
#include "game/commands.h"
#include "game_adapters.h"
#include "platform/canvas.h"
#include "platform/file_watcher.h"
#include "platform/form.h"
#include "platform/open_dialog.h"
#include "platform/report_box.h"
#include "platform/timer.h"
#include "start_options.h"

#include <memory>
#include <string>
#include <vector>

namespace ternox::ui {

inline constexpr int FormClientWidth = 737;
inline constexpr int FormClientHeight = 431;
// The part of the client area right of the arena: the buttons with their labels, the program
// list and the counters, which the inspector keeps clear of where it can.
inline constexpr platform::TRect ControlsRect { 412, 0, FormClientWidth, FormClientHeight };
// The words that switch the map of the cells on and off, under the counters.
inline constexpr platform::TRect VisitsSwitch { 496, 336, 700, 351 };

// Where the open dialog starts: the executable's path, or the installed sample programs
// when the executable's folder holds no program files.
std::string DialogStart(const std::string& exeName);

// The game's one window: it owns the battle and its commands, the timers, the open dialog,
// the artwork and the back buffer, and it is the screen the commands redraw.
class TfrmMain final : public platform::TForm, public game::TScreen, public game::TCycleWatcher {
public:
    // `exeName` is the full path of the executable: the open dialog starts in its folder.
    explicit TfrmMain(std::string exeName);

    game::TGame& Game() { return FGame; }
    const game::TBattle& Battle() const { return FGame.Battle(); }
    const platform::TBitmap& Screen() const { return BackBuffer; }
    const TButtonRects& Buttons() const { return ButtonRects; }
    int W() const { return FW; }
    int H() const { return FH; }

    // What the command line asks for once the window is up: programs loaded as the open
    // button loads them (a file that cannot be read gets the error box and no slot), the
    // first seed, the speed, and the run or tournament button pressed. With --watch, every
    // program loaded from the command line or the dialog is reloaded when its file is saved.
    void StartUp(const TStartOptions& options);

    // Composes the whole screen in the back buffer and shows it in one copy.
    void RenderScreen();

    void Redraw() override { RenderScreen(); }

    void FormMouseDown(
        platform::TMouseButton button, platform::TShiftState shift, int x, int y) override;
    void FormKeyDown(int key, platform::TShiftState shift) override;

    // Whether the arena shows the map of the cells the machines took their turns in: the
    // inspected program's, or every program's while the inspector shows none. The M key and
    // the words under the counters switch it.
    bool VisitsShown() const { return ShowVisits; }
    void SetVisitsShown(bool shown);
    // The program whose cells the map shows, 0 for all of them.
    int VisitsProgram() const;

    // The inspector, once a press on the arena has opened it (nullptr before).
    TfrmMachine* Inspector() const { return frmMachine.get(); }
    // Opens the inspector on cell (x, y), or shows that cell in it.
    void InspectCell(int x, int y);

    // The box that tells of the last load's or reload's warnings, or of a reload that failed;
    // it does not stop the game.
    const platform::TReportBox& Notice() const { return dlgNotice; }

    void BeforeCycle(const game::TBattle& battle) override;
    void AfterCycle(const game::TBattle& battle) override;
    void BattleReset(const game::TBattle& battle) override;
    void TimeTravelled(const game::TBattle& battle) override;
    void BreakpointHit(const game::TBattle& battle, const game::TBreakpoints::THit& hit) override;

protected:
    void FormCreate() override;
    void FormPaint() override { RenderScreen(); }

private:
    void PlaceInspector(QWidget& window) const;
    // The open button: the dialog, then a source's errors in the report box, or the file's
    // warnings in the notice.
    void OpenProgram();
    // A source that does not assemble: every error, with its line and a caret, in a modal box.
    void ShowAssemblyErrors(const assembler::TAssemblyError& error);
    // The warnings of the files just loaded, in the notice (nothing if there are none).
    void ShowWarnings(const std::vector<game::TLoadedFile>& loaded);
    void DrawVisits(platform::TCanvas& canvas) const;
    // Watched program files were saved: the game reloads them all; what no longer loads, and
    // the warnings of what was saved, go to the notice and to stderr.
    void fswProgramsChange(const std::vector<std::string>& saved);

    platform::TBitmap imgBG;
    platform::TBitmap imgOpenProg;
    platform::TBitmap imgClearList;
    platform::TBitmap imgRunProg;
    platform::TBitmap imgSpd1;
    platform::TBitmap imgSpd2;
    platform::TBitmap imgSpd3;
    platform::TBitmap imgBtnTurnam;
    platform::TBitmap imgIcon;
    platform::TOpenDialog dlgOpenProg;
    platform::TTimer tmrMain;
    platform::TTimer tmrTime;
    TGameTimer GameTimerMain { tmrMain }; // the three as the game's commands see them
    TGameTimer GameTimerTime { tmrTime };
    TGameOpenDialog GameOpenDialog { dlgOpenProg };
    platform::TReportBox dlgNotice;
    platform::TFileWatcher fswPrograms; // the edit loop's, used only with --watch
    TGameFileWatch GameFileWatch { fswPrograms };
    game::TGame FGame;

    platform::TBitmap BackBuffer;
    int FW = 0; // outer width and height, kept for the back buffer, footer and result box
    int FH = 0;
    TButtonRects ButtonRects {};
    game::TMachineWatch Watch; // the machine the inspector follows
    bool ShowVisits = false;
    std::unique_ptr<TfrmMachine> frmMachine;
};

} // namespace ternox::ui
