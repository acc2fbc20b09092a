// RenderScreen of a full arena, on the offscreen platform: the fast speed redraws every
// 10 ms, so a redraw must leave the event loop idle most of the time.
#include "cli/standard_output.h"
#include "platform/application.h"
#include "ui/frm_main.h"

#include <QDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

using namespace ternox;

namespace {

void RenderFullArena(benchmark::State& state)
{
    auto form
        = std::make_unique<ui::TfrmMain>(QCoreApplication::applicationFilePath().toStdString());
    form->Create();
    game::TBattle& battle = form->Game().Battle();
    const char* const replicator
        = "Replicator\nscn\ncmp #1,2\nkll\ncmp #1,0\ncrt -4,2\ntrn 1\njmp -6\n";
    for (int k = 0; k < 2; ++k) {
        engine::TMemorySource source(replicator);
        engine::LoadProgram(battle, source);
    }
    form->Game().SetFirstSeed(7);
    form->Game().StartEmulation();
    battle.ResultAcknowledged = true;
    for (int i = 0; i < 500; ++i)
        game::RunCycle(battle);
    int machines = 0;
    for (int y = 1; y <= engine::ArenaSize; ++y)
        for (int x = 1; x <= engine::ArenaSize; ++x)
            machines += battle.Arena.Empty(x, y) ? 0 : 1;
    for (auto _ : state)
        form->RenderScreen();
    state.counters["machines"] = machines;
}

} // namespace

BENCHMARK(RenderFullArena)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string runtime = QDir::tempPath().toStdString() + "/ternox-bench-XXXXXX";
    if (mkdtemp(runtime.data()))
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    platform::TApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(QString::fromStdString(runtime)).removeRecursively();
    return cli::CloseStandardOutput("ternox-render-bench", 0);
}
