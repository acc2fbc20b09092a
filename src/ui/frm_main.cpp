#include "frm_main.h"

#include "artwork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ternox::ui {

namespace {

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
    dlgOpenProg.SetFilter(QStringLiteral("Программы машин (*.prg)|*.prg"));
    tmrMain.SetOnTimer([this] { FGame.tmrMainTimer(); });
    tmrTime.SetOnTimer([this] { FGame.tmrTimeTimer(); });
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
