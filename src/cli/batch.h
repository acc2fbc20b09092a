#pragma once

#include "round.h"
#include "runner.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ternox::cli {

// Reads every file, a program file with the game's rules or a source assembled in memory, in
// the order given; the error names the file. Each file's warnings go to `warnings` once,
// unless it is null. With `lines`, each file's slots get the source line they came from there
// (0 for a program file, or a slot no statement wrote).
using TSourceLines = std::array<int, engine::CodeSlots>;
std::vector<engine::TProgramText> ReadProgramFiles(const std::vector<std::string>& files,
    std::FILE* warnings, std::vector<TSourceLines>* lines = nullptr);

// Loads every file into `loaded`, as ReadProgramFiles reads them.
void LoadProgramFiles(game::TBattle& loaded, const std::vector<std::string>& files,
    std::FILE* warnings, std::vector<TSourceLines>* lines = nullptr);

// Fights the battles of a run on the options' job threads, each taking the next battle as it
// is free, and hands their results over in order as they are done, with a bounded number
// ahead, so memory stays bounded whatever the count. It shows "done/total rounds" on a
// terminal for long runs and keeps the totals --stats reports: the engine's time (the jobs'
// time in battles, on a core) apart from the start-up, the time the jobs were in battles but
// off a core (the machine's other work had it), and the jobs' waiting for work.
class TBatchRunner {
public:
    // Fights battle `task` (0-based) in `battle`, the job thread's own state.
    using TFight = std::function<void(uint64_t task, game::TBattle& battle, TRoundResult& result)>;
    // Takes the results of tasks first..first + results.size() - 1, on the calling thread.
    using TReport = std::function<void(uint64_t first, const std::vector<TRoundResult>& results)>;

    TBatchRunner(const TOptions& options, std::FILE* err);

    void Run(uint64_t total, const TFight& fight, const TReport& report);
    // The same for tasks first..end - 1 alone: one shard's share of a run.
    void Run(uint64_t first, uint64_t end, const TFight& fight, const TReport& report);

    // The --stats line on `err`, when the options ask for it.
    int ReportStats() const; // the exit code: 1 when the line could not be written

    unsigned Jobs() const { return JobCount; }

private:
    const TOptions& Options;
    std::FILE* Err;
    unsigned JobCount = 1;
    std::vector<std::unique_ptr<game::TBattle>> Battles; // one per job, made as needed
    uint64_t Rounds = 0;
    uint64_t Cycles = 0;
    uint64_t Executed = 0;
    uint64_t Skipped = 0; // of Executed, counted in repeating periods and not run
    std::chrono::steady_clock::duration Elapsed {};
    std::chrono::steady_clock::time_point Began; // when the run began
    std::chrono::steady_clock::duration StartUp {}; // from then to the first battle
    std::chrono::nanoseconds Engine {}; // of the jobs in battles, on a core
    std::chrono::nanoseconds OffCore {}; // of the jobs in battles, waiting for a core
    std::chrono::nanoseconds Waiting {}; // of the jobs not in battles
    unsigned UsedJobs = 0;
};

} // namespace ternox::cli
