#include "frm_main.h"

#include "artwork.h"
#include "asm/load.h"
#include "game/display_text.h"
#include "inspector_place.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <algorithm>
#include <cstdio>

namespace ternox::ui {

namespace {

// A report to the standard error by its length: a NUL in a source's line does not cut it short.
void WriteError(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
}

bool HoldsPrograms(const QDir& folder)
{
    return !folder.entryList({ QStringLiteral("*.prg") }, QDir::Files).isEmpty();
}

} // namespace

std::string DialogStart(const std::string& exeName)
{
    // The dialog opens in the executable's folder. An installed game keeps its sample
    // programs apart, in share/ternox/programs beside bin/: where the executable's folder
    // holds no program files, that folder is offered instead.
    const QDir exeFolder
        = QFileInfo(QFile::decodeName(QByteArray::fromStdString(exeName))).absoluteDir();
    const QDir samples(exeFolder.filePath(QStringLiteral("../share/ternox/programs")));
    if (HoldsPrograms(exeFolder) || !samples.exists() || !HoldsPrograms(samples))
        return exeName;
    return QFile::encodeName(samples.canonicalPath()).toStdString();
}

TfrmMain::TfrmMain(std::string exeName)
    : platform::TForm(FormClientWidth, FormClientHeight)
    , dlgOpenProg(this)
    , FGame(GameTimerMain, GameTimerTime, GameOpenDialog, *this, DialogStart(exeName))
{
    SetCaption(QStringLiteral("Тернокс"));
    DrawBackground(imgBG);
    DrawOpenButton(imgOpenProg);
    DrawClearButton(imgClearList);
    DrawRunButton(imgRunProg);
    DrawNormalSpeedButton(imgSpd1);
    DrawFastSpeedButton(imgSpd2);
    DrawPauseButton(imgSpd3);
    DrawTournamentButton(imgBtnTurnam);
    DrawIcon(imgIcon);
    SetIcon(imgIcon);
    dlgOpenProg.SetFilter(QStringLiteral("Программы машин (*.prg)|*.prg"
                                         "|Исходные тексты программ (*.tsm)|*.tsm"
                                         "|Программы и исходные тексты (*.prg *.tsm)|*.prg;*.tsm"));
    tmrMain.SetOnTimer([this] { FGame.tmrMainTimer(); });
    tmrTime.SetOnTimer([this] { FGame.tmrTimeTimer(); });
    fswPrograms.SetOnChange(
        [this](const std::vector<std::string>& saved) { fswProgramsChange(saved); });
    FGame.SetWatcher(this);
}

void TfrmMain::StartUp(const TStartOptions& options)
{
    if (options.Seed)
        FGame.SetFirstSeed(*options.Seed);
    if (options.Watch)
        FGame.SetFileWatch(&GameFileWatch);
    // The files of the command line: their warnings, and a source's errors, go to the
    // standard error as the runner prints them; a failed load shows its error box too.
    for (const std::string& file : options.Files) {
        try {
            WriteError(FGame.LoadProgram(file));
        } catch (const assembler::TAssemblyError& error) {
            WriteError(error.Report());
            platform::HandleException(error);
        } catch (const std::exception& error) {
            platform::HandleException(error);
        }
    }
    if (options.Speed == TStartSpeed::Normal)
        FGame.SetSpeed(game::NormalInterval);
    else if (options.Speed == TStartSpeed::Fast)
        FGame.SetSpeed(game::FastInterval);
    if (options.Action == TStartAction::Run && FGame.Battle().ProgramCount > 0) {
        FGame.StartEmulation();
        if (options.Paused) {
            FGame.TogglePause();
            RenderScreen(); // no tick comes to draw the placed machines
        }
    } else if (options.Action == TStartAction::Tournament) {
        FGame.RunTournament();
    }
}

void TfrmMain::fswProgramsChange(const std::vector<std::string>& saved)
{
    // As the command line's files: errors and warnings as the assembler prints them, a file
    // that cannot be read on one line.
    for (const game::TReloadReport& report : FGame.ReloadWatched(saved)) {
        if (!report.Diagnostics.empty())
            WriteError(report.Diagnostics);
        else
            WriteError("ternox: " + game::DisplayText(report.File, false) + ": "
                + game::DisplayText(report.Message, false) + "\n");
    }
}

// The inspector opens beside the main window where the screen has room, else where it covers
// least of its controls; the player can move and resize it.
void TfrmMain::PlaceInspector(QWidget& window) const
{
    const QRect outer = frameGeometry();
    const QRect client = geometry();
    const auto box = [](const QRect& r) {
        return platform::TRect { r.left(), r.top(), r.left() + r.width(), r.top() + r.height() };
    };
    TPlaceRequest request;
    request.Main = box(outer);
    request.Screen = box(screen() ? screen()->availableGeometry() : outer);
    request.Controls = { client.left() + ControlsRect.Left, client.top() + ControlsRect.Top,
        client.left() + ControlsRect.Right, client.top() + ControlsRect.Bottom };
    // The inspector's frame is not known before it is shown: it gets the main window's.
    request.FrameLeft = client.left() - outer.left();
    request.FrameTop = client.top() - outer.top();
    request.FrameRight = outer.right() - client.right();
    request.FrameBottom = outer.bottom() - client.bottom();
    const TPlacement place = ui::PlaceInspector(request);
    window.resize(place.ClientWidth, place.ClientHeight);
    window.move(place.X, place.Y);
}

void TfrmMain::InspectCell(int x, int y)
{
    if (!frmMachine) {
        frmMachine = std::make_unique<TfrmMachine>(FGame, Watch);
        frmMachine->OnShowCell = [this](int cellX, int cellY) { InspectCell(cellX, cellY); };
        frmMachine->Create();
        PlaceInspector(*frmMachine);
    }
    Watch.Watch(FGame.Battle(), x, y);
    frmMachine->show();
    frmMachine->raise();
    frmMachine->Invalidate();
}

// The inspector follows its machine only while it is open: a press on a cell chooses anew.
void TfrmMain::BeforeCycle(const game::TBattle& battle)
{
    if (frmMachine && frmMachine->isVisible())
        Watch.BeforeCycle(battle);
}

void TfrmMain::AfterCycle(const game::TBattle& battle)
{
    if (frmMachine && frmMachine->isVisible()) {
        Watch.AfterCycle(battle);
        frmMachine->Refresh();
    }
}

void TfrmMain::TimeTravelled(const game::TBattle& battle)
{
    Watch.GoneTo(battle);
    if (frmMachine)
        frmMachine->Refresh();
}

// The battle paused at a breakpoint: the inspector shows the machine that reached it.
void TfrmMain::BreakpointHit(const game::TBattle&, const game::TBreakpoints::THit& hit)
{
    InspectCell(hit.X, hit.Y);
}

void TfrmMain::BattleReset(const game::TBattle& battle)
{
    // Cleared, the programs are gone, and so is the machine the inspector showed.
    if (battle.ProgramCount == 0)
        Watch.Forget();
    Watch.Reset(battle);
    if (frmMachine)
        frmMachine->Refresh();
}

void TfrmMain::FormCreate()
{
    // The game starts with no program, an empty arena, the palette filled and no result:
    // a fresh battle is all that. What is left is the window's own.
    // 1. The back buffer, as large as the whole window.
    FW = OuterWidth();
    FH = OuterHeight();
    BackBuffer.SetSize(FW, FH);
    // 2. The buttons.
    ButtonRects = DefaultButtonRects;
}

} // namespace ternox::ui
