#include "batch.h"

#include "asm/load.h"
#include "tool/output.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ternox::cli {

namespace {

// When this process began, as near as a static value can tell: --stats tells the start-up
// (reading and assembling the files, setting up) from it.
const std::chrono::steady_clock::time_point ProcessBegan = std::chrono::steady_clock::now();

} // namespace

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
    , Began(ProcessBegan)
{
    JobCount = options.Jobs ? options.Jobs : std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// The time this thread has run on a core, not counting the time it waited for one.
std::chrono::nanoseconds ThreadTime()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

void TBatchRunner::Run(uint64_t total, const TFight& fight, const TReport& report)
{
    Run(0, total, fight, report);
}

void TBatchRunner::Run(uint64_t begin, uint64_t end, const TFight& fight, const TReport& report)
{
    // The job threads take the next battle in turn for as long as there are battles; the
    // calling thread hands the results over in order as they are done. At most `window`
    // battles are ahead of the oldest one not yet handed over, so memory stays bounded
    // whatever the count, and no job waits for the others at the end of a batch.
    const auto started = std::chrono::steady_clock::now();
    if (Rounds == 0)
        StartUp = started - Began;
    TProgress progress(Err, end - begin);
    const unsigned jobs = unsigned(std::clamp(end - begin, uint64_t(1), uint64_t(JobCount)));
    // A job's battle is made when a battle is there for it: a run of one round makes one.
    while (Battles.size() < jobs)
        Battles.push_back(std::make_unique<game::TBattle>());
    // Wide enough that a job seldom waits for the results before it to be handed over, even
    // when the handing thread waits for a core on a busy machine.
    const uint64_t window = 256 * uint64_t(JobCount);
    std::vector<TRoundResult> results(size_t(std::min(window, end - begin)));
    std::vector<char> done(results.size(), 0);
    std::mutex lock;
    std::condition_variable changed;
    uint64_t next = begin; // the next battle to fight
    uint64_t handed = begin; // every battle before it is handed over
    std::exception_ptr failure;
    std::vector<std::chrono::nanoseconds> engine(jobs, std::chrono::nanoseconds(0));
    std::vector<std::chrono::nanoseconds> fighting(jobs, std::chrono::nanoseconds(0));

    auto worker = [&](unsigned job) {
        game::TBattle& battle = *Battles[job];
        for (;;) {
            uint64_t task = 0;
            {
                std::unique_lock<std::mutex> held(lock);
                changed.wait(
                    held, [&] { return failure || next == end || next < handed + results.size(); });
                if (failure || next == end)
                    return;
                task = next++;
            }
            TRoundResult& result = results[size_t(task % results.size())];
            try {
                const auto before = ThreadTime();
                const auto began = std::chrono::steady_clock::now();
                fight(task, battle, result);
                fighting[job] += std::chrono::steady_clock::now() - began;
                engine[job] += ThreadTime() - before;
            } catch (...) {
                std::lock_guard<std::mutex> held(lock);
                if (!failure)
                    failure = std::current_exception();
                changed.notify_all();
                return;
            }
            std::lock_guard<std::mutex> held(lock);
            done[size_t(task % results.size())] = 1;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned job = 0; job < jobs; ++job)
        threads.emplace_back(worker, job);
    // The calling thread hands over each run of battles done in order, with the lock let go.
    std::vector<TRoundResult> ready;
    try {
        while (handed < end) {
            {
                std::unique_lock<std::mutex> held(lock);
                changed.wait(
                    held, [&] { return failure || done[size_t(handed % results.size())]; });
                if (failure)
                    break;
            }
            ready.clear();
            const uint64_t first = handed;
            for (uint64_t task = first; task < std::min(end, first + results.size()); ++task) {
                const size_t slot = size_t(task % results.size());
                {
                    std::lock_guard<std::mutex> held(lock);
                    if (!done[slot])
                        break;
                }
                ready.push_back(std::move(results[slot]));
                results[slot] = TRoundResult {};
            }
            for (const TRoundResult& result : ready) {
                Cycles += uint64_t(result.Cycles);
                Executed += result.Executed;
                Skipped += result.Skipped;
            }
            Rounds += ready.size();
            {
                std::lock_guard<std::mutex> held(lock);
                for (uint64_t task = first; task < first + ready.size(); ++task)
                    done[size_t(task % results.size())] = 0;
                handed = first + ready.size();
                changed.notify_all();
            }
            report(first, ready);
            progress.Done(handed - begin);
        }
    } catch (...) {
        std::lock_guard<std::mutex> held(lock);
        if (!failure)
            failure = std::current_exception();
        changed.notify_all();
    }
    for (std::thread& thread : threads)
        thread.join();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    Elapsed += elapsed;
    for (unsigned job = 0; job < jobs; ++job) {
        // A job's time is the engine's (in battles, on a core), in battles but off a core
        // (another process had it), or waiting: for a battle to be there, or for the results
        // before it to be handed over.
        Engine += engine[job];
        OffCore += std::max(std::chrono::nanoseconds(0), fighting[job] - engine[job]);
        Waiting += std::max(std::chrono::nanoseconds(0),
            std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed) - fighting[job]);
    }
    UsedJobs = std::max(UsedJobs, jobs);
    if (failure)
        std::rethrow_exception(failure);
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
        "periods %llu, wall time %s, %s run; start-up %s, engine %s on %u jobs, off a core %s, "
        "waiting %s\n",
        (unsigned long long)Rounds, (unsigned long long)Cycles, (unsigned long long)Executed,
        (unsigned long long)run, (unsigned long long)Skipped, tool::Duration(seconds).c_str(),
        tool::Rate(seconds > 0 ? double(run) / seconds : 0.0, "instructions").c_str(),
        tool::Duration(std::chrono::duration<double>(StartUp).count()).c_str(),
        tool::Duration(std::chrono::duration<double>(Engine).count()).c_str(), UsedJobs,
        tool::Duration(std::chrono::duration<double>(OffCore).count()).c_str(),
        tool::Duration(std::chrono::duration<double>(Waiting).count()).c_str());
    // Stats asked for and lost are a failure, though nowhere is left to say so.
    return std::fflush(Err) != 0 || std::ferror(Err) ? 1 : 0;
}

} // namespace ternox::cli
