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
    , dlgNotice(this)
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
    // standard error as the runner prints them; a failed load shows its error box too, and
    // the warnings of them all one notice.
    std::vector<game::TLoadedFile> loaded;
    for (const std::string& file : options.Files) {
        try {
            loaded.push_back(FGame.LoadProgram(file));
            WriteError(loaded.back().WarningText());
        } catch (const assembler::TAssemblyError& error) {
            WriteError(error.Report());
            ShowAssemblyErrors(error);
        } catch (const std::exception& error) {
            platform::HandleException(error);
        }
    }
    ShowWarnings(loaded);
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

void TfrmMain::OpenProgram()
{
    try {
        const game::TLoadedFile loaded = FGame.OpenProgram();
        if (!loaded.File.empty())
            ShowWarnings({ loaded });
    } catch (const assembler::TAssemblyError& error) {
        ShowAssemblyErrors(error);
    }
}

namespace {

QString FileName(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).fileName();
}

// "1 ошибка", "3 ошибки", "25 ошибок".
QString Counted(size_t n, const char* one, const char* few, const char* many)
{
    const size_t tens = n % 100;
    const size_t units = n % 10;
    const char* word = units == 1 && tens != 11                 ? one
        : units >= 2 && units <= 4 && (tens < 10 || tens >= 20) ? few
                                                                : many;
    return QString::number(n) + u' ' + QString::fromUtf8(word);
}

// The diagnostics as the assembler prints them, the file named by its name alone.
QString Diagnostics(const std::string& path, const std::vector<assembler::TDiagnostic>& all)
{
    const std::string name = FileName(path).toStdString();
    std::string text;
    for (const assembler::TDiagnostic& diagnostic : all)
        text += assembler::FormatDiagnostic(name, diagnostic);
    return QString::fromStdString(text).trimmed();
}

size_t ErrorCount(const std::vector<assembler::TDiagnostic>& all)
{
    return size_t(std::count_if(all.begin(), all.end(), [](const assembler::TDiagnostic& d) {
        return d.Kind == assembler::TDiagnostic::TKind::Error;
    }));
}

} // namespace

void TfrmMain::ShowAssemblyErrors(const assembler::TAssemblyError& error)
{
    platform::TReportBox box(this);
    const size_t errors = ErrorCount(error.Diagnostics());
    box.SetReport(platform::TReportBox::TKind::Error,
        QStringLiteral("Программа «%1» не загружена: в ней %2.")
            .arg(FileName(error.Path()), Counted(errors, "ошибка", "ошибки", "ошибок")),
        Diagnostics(error.Path(), error.Diagnostics()));
    box.ShowModal();
}

void TfrmMain::ShowWarnings(const std::vector<game::TLoadedFile>& loaded)
{
    QStringList names;
    QStringList texts;
    size_t count = 0;
    for (const game::TLoadedFile& file : loaded) {
        if (file.Warnings.empty())
            continue;
        names << QStringLiteral("«%1»").arg(FileName(file.File));
        texts << Diagnostics(file.File, file.Warnings);
        count += file.Warnings.size();
    }
    if (names.isEmpty())
        return;
    dlgNotice.SetReport(platform::TReportBox::TKind::Warning,
        QStringLiteral("Загружено, но есть %1: %2. Программа играет как написано.")
            .arg(Counted(count, "предупреждение", "предупреждения", "предупреждений"),
                names.join(QStringLiteral(", "))),
        texts.join(QStringLiteral("\n\n")));
    dlgNotice.ShowNotice();
}

void TfrmMain::fswProgramsChange(const std::vector<std::string>& saved)
{
    // As the command line's files: errors and warnings as the assembler prints them, a file
    // that cannot be read on one line; in the notice too, which a clean reload closes.
    QStringList failed;
    QStringList warned;
    QStringList texts;
    for (const game::TReloadReport& report : FGame.ReloadWatched(saved)) {
        if (!report.Diagnostics.empty())
            WriteError(report.Diagnostics);
        else
            WriteError("ternox: " + game::DisplayText(report.File, false) + ": "
                + game::DisplayText(report.Message, false) + "\n");
        (report.Failed ? failed : warned) << QStringLiteral("«%1»").arg(FileName(report.File));
        texts << (report.All.empty() ? QString::fromStdString(report.Message)
                                     : Diagnostics(report.File, report.All));
    }
    if (failed.isEmpty() && warned.isEmpty()) {
        dlgNotice.hide();
        return;
    }
    QString headline;
    if (!failed.isEmpty())
        headline = QStringLiteral("Не загружено после сохранения: %1. Слоты этих файлов остались "
                                  "как были.")
                       .arg(failed.join(QStringLiteral(", ")));
    if (!warned.isEmpty())
        headline += (headline.isEmpty() ? QString() : QStringLiteral(" "))
            + QStringLiteral("Загружено с предупреждениями: %1.")
                  .arg(warned.join(QStringLiteral(", ")));
    dlgNotice.SetReport(failed.isEmpty() ? platform::TReportBox::TKind::Warning
                                         : platform::TReportBox::TKind::Error,
        headline, texts.join(QStringLiteral("\n\n")));
    dlgNotice.ShowNotice();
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
    if (ShowVisits) // the map shows the inspected program's cells
        RenderScreen();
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
