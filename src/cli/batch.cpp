#include "batch.h"

#include "asm/load.h"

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
    const std::vector<std::string>& files, std::FILE* warnings)
{
    std::vector<engine::TProgramText> texts;
    std::set<std::string> warned;
    for (const std::string& file : files) {
        const assembler::TLoadedProgram loaded = assembler::LoadProgramFile(file);
        if (warnings && warned.insert(file).second)
            std::fputs(loaded.WarningText().c_str(), warnings);
        texts.push_back(loaded.Program.Text);
    }
    return texts;
}

void LoadProgramFiles(
    game::TBattle& loaded, const std::vector<std::string>& files, std::FILE* warnings)
{
    for (const engine::TProgramText& text : ReadProgramFiles(files, warnings))
        engine::LoadProgram(loaded, text);
}

TOutputFiles::~TOutputFiles()
{
    for (TFile& file : Files)
        if (file.Handle)
            std::fclose(file.Handle);
}

void TOutputFiles::Open(const std::vector<std::string>& paths)
{
    // 1. Open every file without emptying it, noting the ones this run creates.
    struct TOpened {
        int Descriptor = -1;
        bool Created = false;
    };
    std::vector<TOpened> opened(paths.size());
    auto undo = [&]() {
        for (size_t i = 0; i < paths.size(); ++i) {
            if (opened[i].Descriptor < 0)
                continue;
            ::close(opened[i].Descriptor);
            if (opened[i].Created)
                ::unlink(paths[i].c_str());
        }
    };
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].empty())
            continue;
        int fd = ::open(paths[i].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        opened[i].Created = fd >= 0;
        if (fd < 0 && errno == EEXIST)
            fd = ::open(paths[i].c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            undo();
            throw TWriteError(paths[i] + ": " + std::strerror(error));
        }
        opened[i].Descriptor = fd;
    }
    // 2. Every one is open: empty the regular files and hand out streams.
    for (size_t i = 0; i < paths.size(); ++i) {
        Files.push_back({ paths[i], nullptr });
        if (opened[i].Descriptor < 0)
            continue;
        struct stat status { };
        if (::fstat(opened[i].Descriptor, &status) == 0 && S_ISREG(status.st_mode))
            (void)::ftruncate(opened[i].Descriptor, 0);
        Files.back().Handle = ::fdopen(opened[i].Descriptor, "wb");
        if (!Files.back().Handle) {
            const int error = errno;
            ::close(opened[i].Descriptor);
            throw TWriteError(paths[i] + ": " + std::strerror(error));
        }
    }
}

void TOutputFiles::Close(size_t i)
{
    TFile& file = Files[i];
    if (!file.Handle)
        return;
    std::FILE* handle = file.Handle;
    file.Handle = nullptr;
    errno = 0;
    const bool failed = std::ferror(handle) != 0;
    if (std::fclose(handle) != 0 || failed)
        throw TWriteError(file.Path + ": " + std::strerror(errno ? errno : EIO));
}

namespace {

// Shows "done/total rounds" on a terminal, for long runs.
class TProgress {
public:
    TProgress(std::FILE* err, uint64_t total)
        : Err(err)
        , Total(total)
        , Shown(total >= 200 && ::isatty(::fileno(err)))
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
    const unsigned jobs
        = options.Jobs ? options.Jobs : std::max(1u, std::thread::hardware_concurrency());
    for (unsigned j = 0; j < jobs; ++j)
        Battles.push_back(std::make_unique<game::TBattle>());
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
    const uint64_t batchSize = 64 * uint64_t(Battles.size());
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
        }
        Rounds += count;
        report(first, results);
        progress.Done(first + count - begin);
    }
    Elapsed += std::chrono::steady_clock::now() - started;
}

void TBatchRunner::ReportStats() const
{
    if (!Options.Stats)
        return;
    const double seconds = std::chrono::duration<double>(Elapsed).count();
    std::fprintf(Err,
        "rounds %llu, cycles %llu, machine instructions %llu, wall time %.3f s, "
        "%.1f million instructions/s\n",
        (unsigned long long)Rounds, (unsigned long long)Cycles, (unsigned long long)Executed,
        seconds, seconds > 0 ? double(Executed) / seconds / 1e6 : 0.0);
}

} // namespace ternox::cli
