#include "batch.h"

#include "asm/load.h"
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ternox::cli {

std::vector<engine::TProgramText> ReadProgramFiles(
    const std::vector<std::string>& files, std::FILE* warnings, std::vector<TSourceLines>* lines)
{
    std::vector<engine::TProgramText> texts;
    std::set<std::string> warned;
    for (const std::string& file : files) {
        const assembler::TLoadedProgram loaded = assembler::LoadProgramFile(file);
        if (warnings && warned.insert(file).second)
            std::fwrite(loaded.WarningText().data(), 1, loaded.WarningText().size(), warnings);
        texts.push_back(loaded.Program.Text);
        if (lines) {
            TSourceLines& slots = lines->emplace_back();
            for (size_t slot = 0; slot < loaded.Slots.size() && slot < slots.size(); ++slot)
                slots[slot] = loaded.Slots[slot].Line;
        }
    }
    return texts;
}

void LoadProgramFiles(game::TBattle& loaded, const std::vector<std::string>& files,
    std::FILE* warnings, std::vector<TSourceLines>* lines)
{
    for (const engine::TProgramText& text : ReadProgramFiles(files, warnings, lines))
        engine::LoadProgram(loaded, text);
}

namespace {

// Shows "done/total rounds" on a terminal, for long runs.
class TProgress {
public:
    TProgress(std::FILE* err, uint64_t total)
        : Err(err)
        , Total(total)
        , Shown(err && total >= 200 && ::isatty(::fileno(err)))
    {
    }
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;
    void Done(uint64_t done)
    {
        if (!Shown)
            return;
        std::fprintf(
            Err, "\r%llu/%llu rounds", (unsigned long long)done, (unsigned long long)Total);
        std::fflush(Err);
    }
    ~TProgress()
    {
        if (Shown)
            std::fputs("\r\033[K", Err);
    }

private:
    std::FILE* Err;
    uint64_t Total;
    bool Shown;
};

} // namespace

TBatchRunner::TBatchRunner(const TOptions& options, std::FILE* err)
    : Options(options)
    , Err(err)
{
    JobCount = options.Jobs ? options.Jobs : std::max(1u, std::thread::hardware_concurrency());
}

void TBatchRunner::Run(uint64_t total, const TFight& fight, const TReport& report)
{
    Run(0, total, fight, report);
}

void TBatchRunner::Run(uint64_t begin, uint64_t end, const TFight& fight, const TReport& report)
{
    // Battles are fought in batches, by the job threads taking the next battle in turn; each
    // batch is reported in order before the next starts.
    const auto started = std::chrono::steady_clock::now();
    TProgress progress(Err, end - begin);
    // A job's battle is made when a battle is there for it: a run of one round makes one.
    while (Battles.size() < std::clamp(end - begin, uint64_t(1), uint64_t(JobCount)))
        Battles.push_back(std::make_unique<game::TBattle>());
    const uint64_t batchSize = 64 * uint64_t(JobCount);
    std::vector<TRoundResult> results;
    for (uint64_t first = begin; first < end; first += batchSize) {
        const uint64_t count = std::min(batchSize, end - first);
        results.assign(size_t(count), TRoundResult {});
        ForEachInParallel(count, Battles, [&](uint64_t i, game::TBattle& battle) {
            fight(first + i, battle, results[size_t(i)]);
        });
        for (const TRoundResult& result : results) {
            Cycles += uint64_t(result.Cycles);
            Executed += result.Executed;
            Skipped += result.Skipped;
        }
        Rounds += count;
        report(first, results);
        progress.Done(first + count - begin);
    }
    Elapsed += std::chrono::steady_clock::now() - started;
}

int TBatchRunner::ReportStats() const
{
    if (!Options.Stats)
        return 0;
    // The speed is that of the instructions run: a repeating battle's periods counted
    // without running them are told apart.
    const double seconds = std::chrono::duration<double>(Elapsed).count();
    const uint64_t run = Executed - Skipped;
    std::fprintf(Err,
        "rounds %llu, cycles %llu, machine instructions %llu, run %llu, counted in repeating "
        "periods %llu, wall time %s, %s run\n",
        (unsigned long long)Rounds, (unsigned long long)Cycles, (unsigned long long)Executed,
        (unsigned long long)run, (unsigned long long)Skipped, Duration(seconds).c_str(),
        Rate(seconds > 0 ? double(run) / seconds : 0.0, "instructions").c_str());
    // Stats asked for and lost are a failure, though nowhere is left to say so.
    return std::fflush(Err) != 0 || std::ferror(Err) ? 1 : 0;
}

} // namespace ternox::cli
