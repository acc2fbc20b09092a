// RenderScreen of a full arena, and whole fast-speed ticks with and without the inspector, on
// the offscreen platform: the fast speed redraws every 10 ms, so a tick must leave the event
// loop idle most of the time.
#include "platform/application.h"
#include "tool/standard_output.h"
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

// One tick of the cycle timer at the fast speed as the window takes it: a cycle of fifteen
// breeding programs, the redraw of the screen and, with `inspect`, the inspector following a
// machine and composing its window (which a shown inspector does at its next paint). The
// rate counter says how many such ticks a second the window could take: the fast speed asks
// for 100.
void FastTick(benchmark::State& state, bool inspect)
{
    auto form
        = std::make_unique<ui::TfrmMain>(QCoreApplication::applicationFilePath().toStdString());
    form->Create();
    const QString folder = QCoreApplication::applicationDirPath();
    const char* const samples[] = { "replicator", "plague", "swarm", "bomber", "breeder" };
    for (int k = 0; k < engine::MaxPrograms; ++k)
        form->Game().LoadProgram((folder + "/" + samples[k % 5] + ".prg").toStdString());
    form->Game().SetFirstSeed(7);
    form->Game().StartEmulation();
    form->Game().Battle().ResultAcknowledged = true; // the battle runs on, as after a result
    for (int i = 0; i < 200; ++i)
        form->Game().tmrMainTimer();
    const game::TBattle& battle = form->Game().Battle();
    if (inspect) {
        for (int i = 0; i < engine::CellCount && !form->Inspector(); ++i) {
            const int x = i % engine::ArenaSize + 1;
            const int y = i / engine::ArenaSize + 1;
            if (!battle.Arena.Empty(x, y))
                form->InspectCell(x, y);
        }
    }
    for (auto _ : state) {
        form->Game().tmrMainTimer();
        if (inspect && form->Inspector())
            form->Inspector()->RenderInspector();
    }
    int machines = 0;
    for (int y = 1; y <= engine::ArenaSize; ++y)
        for (int x = 1; x <= engine::ArenaSize; ++x)
            machines += battle.Arena.Empty(x, y) ? 0 : 1;
    state.counters["machines"] = machines;
    state.counters["ticks/s"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (form->Inspector())
        form->Inspector()->close();
}

} // namespace

BENCHMARK(RenderFullArena)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FastTick, screen, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FastTick, screenAndInspector, true)->Unit(benchmark::kMicrosecond);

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
    return tool::CloseStandardOutput("ternox-render-bench", 0);
}
