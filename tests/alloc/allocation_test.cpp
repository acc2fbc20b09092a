// Counts heap allocations with a replaced global operator new: a cycle and a whole
// tournament allocate nothing.
#include "game/battle.h"
#include "support/invariants.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

namespace {
// Runs the real game loop with a counter behind operator new and compares the counter before and
// after each measured stretch. Loading and starting a battle may allocate, so each reading is
// taken after that set-up. The exit code is 0 only when both differences are zero and the arena
// was full enough.
std::atomic<long> Allocations { 0 };
}

void* operator new(std::size_t size)
{
    ++Allocations;
    // malloc(0) may return null, which would look like exhausted memory and throw, so an empty
    // request asks for one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace ternox;

namespace {

int Fail(const char* what, long count)
{
    std::fprintf(stderr, "FAIL: %s allocated %ld times\n", what, count);
    return 1;
}

} // namespace

int main()
{
    auto battle = std::make_unique<game::TBattle>();
    const std::string replicator
        = "Replicator\nscn\ncmp #1,2\nkll\ncmp #1,0\ncrt -4,2\ntrn 1\njmp -6\n";
    for (int k = 0; k < 2; ++k) {
        engine::TMemorySource source(replicator);
        engine::LoadProgram(*battle, source);
    }
    game::StartGame(*battle, 5);
    battle->ResultAcknowledged = true;

    // 1. 10000 cycles of a full arena.
    const long before = Allocations;
    for (int cycle = 0; cycle < 10000; ++cycle)
        game::RunCycle(*battle);
    // The difference is taken before the machines are counted and before printing, so neither can
    // add to it.
    const long cycles = Allocations - before;
    const int machines = tests::MachinesOnArena(*battle);
    // With few machines alive, zero allocations would prove little.
    if (machines < 350) {
        std::fprintf(stderr, "FAIL: the arena holds only %d machines\n", machines);
        return 1;
    }
    if (cycles != 0)
        return Fail("10000 cycles", cycles);

    // 2. A whole tournament, to its 50000-cycle draw.
    game::StartTournament(*battle, 5);
    const long start = Allocations;
    game::FightTournament(*battle);
    if (Allocations != start)
        return Fail("a tournament", Allocations - start);
    std::printf("no allocation in 10000 cycles of %d machines, nor in a tournament of %d cycles\n",
        machines, battle->Cycles);
    return 0;
}
