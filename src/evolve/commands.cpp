/*
 * Carries out the subcommands that create, breed, read and check a run, which lives in one
 * database file. Main hands Dispatch to the shared command runner; Dispatch picks a function by
 * the first word, and that function checks its options, opens the run file and prints a report.
 * init has to come first, since it stores the settings, opponents and starting programs that the
 * others read back. Only run takes the lock beside the file, and it records a generation before it
 * breeds the next. Bad input leaves these functions as an exception, while the return value is the
 * exit status.
 */
#include "commands.h"

#include "asm/assembler.h"
#include "evolution.h"
#include "game/argument_words.h"
#include "hill/arguments.h"
#include "hill/runner_link.h"
#include "tool/failure.h"
#include "tool/output.h"
#include "tool/output_file.h"
#include "tool/standard_output.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ternox::evolve {

namespace {

using hill::TArguments;
using hill::TUsageError;

// The two literals are joined by the compiler, so TERNOX_VERSION has to be defined as a quoted
// string.
constexpr const char* Version = "ternox-evolve " TERNOX_VERSION;

// The crash tests stop a run the first time it reaches a named point of a named generation
// (TERNOX_EVOLVE_STOP_AT=fighting:3: generation 3 bred, none of its battles recorded;
// =writing:3: inside its write, before the commit) and kill it there with SIGKILL, to show
// that a resumed run ends as the uninterrupted one does.
void StopPointForTests(const char* point, int64_t generation)
{
    const char* wanted = std::getenv("TERNOX_EVOLVE_STOP_AT");
    // The variable must match point and generation exactly: for point "fighting" and generation 3
    // the text compared is "fighting:3". Without the variable nothing happens.
    if (wanted && std::string(wanted) == point + (":" + std::to_string(generation))) {
        ::unsetenv("TERNOX_EVOLVE_STOP_AT");
        // The variable is gone before the process stops, so one that is continued instead of
        // killed runs on without stopping again.
        std::raise(SIGSTOP);
    }
}

// The defaults named in this text are repeated by hand. The cycle limit of 50000 is set in Init
// and the 4 shards in Run, so a change there needs one here.
std::string HelpText()
{
    return "Usage: ternox-evolve init RUN.db (--against PROGRAM.prg... | --hill HILL.db)\n"
           "                         [--population N] [--rounds R] [--max-cycles C] [--seed S]\n"
           "                         [--from PROGRAM.prg...]\n"
           "       ternox-evolve run RUN.db (--generations G | --minutes M)\n"
           "                         [--jobs J | --slurm [--shards N]] [--quiet]\n"
           "       ternox-evolve best RUN.db [-n K] [-o DIR] [--generation G]\n"
           "       ternox-evolve show RUN.db [--json] [--chart FILE.svg]\n"
           "       ternox-evolve verify RUN.db [--programs K] [--jobs J]\n"
           "Breeds machine programs against fixed opponents, generation after generation, in\n"
           "one SQLite file: a program scores 3 for a win and 1 for a draw against each\n"
           "opponent, in slot 1, over R rounds from seed S, as ternox-battle --hill scores it.\n"
           "\n"
           "  --against FILES  the opponents: copies of these program files\n"
           "  --hill HILL.db   the opponents: the residents of a ternox-hill hill\n"
           "  --population N   programs a generation (default 64)\n"
           "  --rounds R       battles against each opponent (default 8)\n"
           "  --max-cycles C   a battle undecided after C cycles is a draw (default 50000)\n"
           "  --seed S         round 1's seed and the breeding's, 0 to 2^64 - 1 (default: the\n"
           "                   clock)\n"
           "  --from FILES     the first generation starts from these programs (default:\n"
           "                   random programs)\n"
           "  --generations G  breed until the run holds G generations\n"
           "  --minutes M      breed for M minutes (a generation is begun only if it can end\n"
           "                   in time)\n"
           "  --jobs J         battles fought in parallel (default: one per core); the run is\n"
           "                   the same for every J\n"
           "  --slurm          fight each generation as a Slurm array job of --shards tasks\n"
           "                   (default 4) and a merge; the run's folder must be one every\n"
           "                   node sees\n"
           "  --quiet          no progress on standard error\n"
           "  -n K             the K best programs of the run (default 1)\n"
           "  -o DIR           write them as files into DIR instead of standard output\n"
           "  --generation G   the best of generations 0 to G only\n"
           "  --json           one JSON object a generation\n"
           "  --chart FILE     the best and mean score per generation as an SVG chart\n"
           "  --programs K     with verify: the programs fought again (default: every one\n"
           "                   fought), after every value and lineage of the run is checked\n"
           "  --help           show this help and stop\n"
           "  --version        show the version and stop\n"
           "\n"
           "Exit status: 0 done, 1 a run or program file could not be read or written, a\n"
           "run was refused or damaged or verify found a difference, 2 a bad command line.\n";
}

// A greatest score of 0, as with no opponents, gives 0 instead of a division by zero. A score of
// 30 out of 48 gives 62.5.
std::string PerCent(uint64_t score, uint64_t most)
{
    return hill::Fixed(most ? 100.0 * double(score) / double(most) : 0.0);
}

// A win in every battle is the ceiling: 8 rounds against 2 opponents are 16 battles, at 3 points
// each 48. All percentages in the reports are taken from this number.
uint64_t MostScore(const TRunSettings& settings, size_t opponents)
{
    return 3 * settings.Rounds * opponents;
}

// init and show both print this sentence, so a run reads the same when it is made and when it is
// looked at.
std::string Describe(const std::string& path, const TRunSettings& settings, size_t opponents)
{
    return "Run " + path + ": " + std::to_string(settings.Population) + " programs a generation "
        + "against " + std::to_string(opponents) + " opponent" + (opponents == 1 ? "" : "s") + ", "
        + std::to_string(settings.Rounds) + " rounds a pairing from seed "
        + std::to_string(settings.Seed) + ", at most " + std::to_string(settings.MaxCycles)
        + " cycles";
}

// The run file and the files SQLite keeps beside it: no output may be one of them.
std::vector<std::string> RunFiles(const std::string& path)
{
    // The last name has to stay the one TRunLock builds, or an output could be written over a lock
    // in use.
    return { path, path + "-wal", path + "-shm", path + "-journal", path + ".lock" };
}

using tool::TReportLost;

// Prints `text` at once; a failure says what the command had already written.
void Report(std::FILE* out, const std::string& text, const std::string& written)
{
    // The flush belongs inside the try: an error may show up only when buffered text is written
    // out. The new exception carries what was already done, so that a lost report is not taken for
    // lost work.
    try {
        hill::Write(out, text);
        tool::Flush(out);
    } catch (const tool::TOutputError& error) {
        throw TReportLost { error.Error, written };
    }
}

// --- init

int Init(const std::vector<std::string>& arguments, std::FILE* out)
{
    // The words after --against and after --from are that option's files.
    std::string path;
    std::optional<std::string> hillPath;
    std::vector<std::string> against, from;
    // Points at the list that takes the next plain words, and is null while no file option is
    // open. The first plain word outside a list is then the run file.
    std::vector<std::string>* list = nullptr;
    bool againstGiven = false, fromGiven = false;
    TArguments values;
    values.Command = "init";
    game::TArgumentReader reader(arguments, 1);
    while (const std::optional<game::TArgumentWord> next = reader.Next()) {
        const game::TArgumentWord& word = *next;
        // In "init run.db --against a.prg b.prg --seed 5 c.prg" the words a.prg and b.prg become
        // opponents. The seed closes the list, so c.prg is refused as a second run file. A run
        // file named straight after --against would be taken as an opponent.
        if (word.Operand) {
            if (list)
                list->push_back(word.Name);
            else if (path.empty())
                path = word.Name;
            else
                throw TUsageError("init wants one run file; '" + word.Name
                    + "' is a program file, which goes after --against or --from");
            continue;
        }
        if (word.Name == "--against" || word.Name == "--from") {
            // A reference, so that setting it below marks the right option as given. The flag is
            // kept apart from the list because an option without files must be told from one that
            // is absent.
            bool& given = word.Name == "--against" ? againstGiven : fromGiven;
            if (word.HasValue)
                throw TUsageError(word.Name + " takes the files that follow it, not a value");
            if (given)
                throw TUsageError(word.Name + " is given twice");
            given = true;
            list = word.Name == "--against" ? &against : &from;
            continue;
        }
        static const std::set<std::string> valueOptions { "--hill", "--population", "--rounds",
            "--max-cycles", "--seed" };
        // The name is checked before a value is asked for, so a misspelt option is reported as
        // unknown, with a suggestion, and not as one that lacks a value.
        if (!valueOptions.count(word.Name)) {
            std::vector<std::string> known(valueOptions.begin(), valueOptions.end());
            known.insert(known.end(), { "--against", "--from" });
            throw TUsageError(
                "unknown option " + word.Name + " for init" + game::DidYouMean(word.Name, known));
        }
        const std::optional<std::string> value = reader.Value(word);
        if (!value)
            throw TUsageError(word.Name + " wants a value");
        // A repeated option is refused; otherwise the later value would replace the earlier one
        // unnoticed.
        if (values.Values.count(word.Name))
            throw TUsageError(word.Name + " is given twice");
        values.Values[word.Name] = *value;
        // An option with a value ends the file list, so the run file may also come after it.
        list = nullptr;
    }
    if (path.empty())
        throw TUsageError("init wants a run file: ternox-evolve init RUN.db --against X.prg...");
    if (values.Values.count("--hill"))
        hillPath = values.Values["--hill"];
    // Equal means both sources of opponents were given or neither was, and both cases are refused
    // by the one test.
    if (againstGiven == hillPath.has_value())
        throw TUsageError("init wants the opponents: --against PROGRAM.prg... or --hill HILL.db");
    if (againstGiven && against.empty())
        throw TUsageError("--against wants program files");
    if (fromGiven && from.empty())
        throw TUsageError("--from wants program files");

    // The bounds apply to a number the user typed. The fallback is returned as it is, so a default
    // has to lie within the range by itself.
    auto number = [&](const char* option, uint64_t least, uint64_t most, uint64_t fallback) {
        const auto found = values.Values.find(option);
        return found == values.Values.end() ? fallback
                                            : hill::ParseNumber(option, found->second, least, most);
    };
    // Population and rounds take their defaults from TRunSettings, while the cycle limit has its
    // default here.
    TRunSettings settings;
    settings.Population = number("--population", 1, MostPopulation, settings.Population);
    settings.Rounds = number("--rounds", 1, MostRounds, settings.Rounds);
    settings.MaxCycles = int32_t(number("--max-cycles", 1, INT32_MAX, 50000));
    // The lookup is made just when a seed was given, so its fallback of 0 is not used; without the
    // option the clock supplies the seed.
    settings.Seed = values.Values.count("--seed") ? number("--seed", 0, UINT64_MAX, 0)
                                                  : hill::SeedFromClock();
    settings.Created = hill::NowIso8601();
    // Each starting program needs a place in the first generation. This is settled before a
    // program file is opened.
    if (from.size() > settings.Population)
        throw TUsageError("--from gives " + std::to_string(from.size())
            + " programs, more than the population of " + std::to_string(settings.Population));

    // Copies of the files, so that later edits do not change the run.
    auto read = [](const std::string& file) {
        // The folder part of the path is dropped from the stored name, so old/a.prg is kept as
        // a.prg.
        return TKeptFile { std::filesystem::path(file).filename().string(),
            hill::ReadProgramFile(file).Program };
    };
    std::vector<TKeptFile> opponents, starters;
    for (const std::string& file : against)
        opponents.push_back(read(file));
    for (const std::string& file : from) {
        starters.push_back(read(file));
        // A starter that parses to no lines would give the breeding nothing to work on, so it is
        // refused while no run file exists yet.
        if (hill::ParseText(starters.back().Text).LinesRead == 0)
            throw TRunError(file + ": no instructions to breed from");
    }
    if (hillPath) {
        // Both paths are resolved first, so that ./x.db and x.db, or a link and its target, count
        // as the same file. The weak form also accepts a run file that does not exist yet.
        if (std::filesystem::weakly_canonical(*hillPath) == std::filesystem::weakly_canonical(path))
            throw TUsageError("the run file cannot be the hill it reads");
        hill::THillFile hill(*hillPath, false);
        const std::vector<hill::TProgramRow> residents = hill.Programs(true);
        if (residents.empty())
            throw TRunError(*hillPath + ": the hill has no residents to breed against");
        // The residents' names and texts go into the same list as files from --against, so the
        // rest of the program need not know where an opponent came from.
        for (const hill::TProgramRow& resident : residents)
            opponents.push_back({ resident.FileName, resident.Text });
    }
    // By now the options are checked and the program files and the hill are read, so a mistake in
    // them leaves no new run behind.
    TRunFile::Create(path, settings, opponents, starters);
    std::string line = Describe(path, settings, opponents.size());
    if (!starters.empty())
        line += ", starting from " + std::to_string(starters.size()) + " program"
            + (starters.size() == 1 ? "" : "s");
    // The run already exists when the report is printed. If the output fails, the message has to
    // say so, or the user might think that init must be repeated.
    Report(out, line + "\n", "the run " + path + " was made, only this report is lost");
    return 0;
}

// --- run

// Only one run breeds a file at a time: it holds a lock on RUN.db.lock beside it, which the
// system lets go however the process ends, so a killed run never blocks the next.
class TRunLock {
public:
    // The order is open, check, lock, then write. Nothing in the file is changed before the lock
    // is held, because until then it may carry the process number of another run.
    explicit TRunLock(const std::string& runPath)
        : Path(runPath + ".lock")
    {
        // A link is not followed (in a shared folder another user could plant one to a file
        // of ours), and only a plain file of our own, of one name, is ever truncated.
        Descriptor = ::open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        // With O_NOFOLLOW, opening a link fails with ELOOP, whose system text would not tell the
        // user what is wrong, so it gets words of its own.
        if (Descriptor < 0)
            throw TRunError(Path + ": "
                + (errno == ELOOP ? std::string("a link, not a lock file") : std::strerror(errno)));
        // The checks look at the opened descriptor and not at the path, so they describe the very
        // file that is locked and written below, even if the name is moved meanwhile.
        struct stat status { };
        if (::fstat(Descriptor, &status) != 0 || !S_ISREG(status.st_mode)
            || status.st_uid != ::geteuid() || status.st_nlink != 1) {
            ::close(Descriptor);
            throw TRunError(Path + ": not a lock file of this user's; remove it to run");
        }
        // LOCK_NB makes a second run fail at once with EWOULDBLOCK instead of waiting, perhaps for
        // hours, until the first one ends.
        if (::flock(Descriptor, LOCK_EX | LOCK_NB) != 0) {
            // Saved at once, because the read and the close below may overwrite errno before it is
            // examined.
            const int error = errno;
            char holder[32] = {};
            const ssize_t got = ::pread(Descriptor, holder, sizeof holder - 1, 0);
            ::close(Descriptor);
            if (error != EWOULDBLOCK)
                throw TRunError(Path + ": " + std::strerror(error));
            // The holder may have the lock but not have written its number yet, or the read may
            // fail. The text is then empty and the message leaves the process out.
            std::string who = got > 0 ? std::string(holder, size_t(got)) : std::string();
            while (!who.empty() && (who.back() == '\n' || who.back() == ' '))
                who.pop_back();
            throw TRunError(runPath + ": another run is breeding it"
                + (who.empty() ? std::string() : " (process " + who + ")")
                + "; only one run at a time can write a run file");
        }
        const std::string pid = std::to_string(::getpid()) + "\n";
        // The number serves only the message shown to a second run. Failing to write it is
        // ignored, since the lock itself already holds.
        if (::ftruncate(Descriptor, 0) == 0)
            (void)!::pwrite(Descriptor, pid.data(), pid.size(), 0);
    }
    // Closing the descriptor gives up the lock. The file stays on disk, and the next run opens it
    // again.
    ~TRunLock() { ::close(Descriptor); }
    // A copy would close the same descriptor a second time, and so perhaps one that had been
    // reused for another file.
    TRunLock(const TRunLock&) = delete;
    TRunLock& operator=(const TRunLock&) = delete;

private:
    std::string Path;
    int Descriptor = -1;
};

std::string Clock(double seconds)
{
    // Rounds to whole seconds and lifts negative times to 0, which the time left can become when a
    // generation overruns the limit. From here 125 gives 2:05 and 3725 gives 1:02:05.
    const long total = long(std::max(0.0, std::round(seconds)));
    char text[32];
    if (total >= 3600)
        std::snprintf(
            text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

// The progress of a run on standard error: a line kept up to date on a terminal, a line a
// generation otherwise, nothing with --quiet.
class TRunProgress {
public:
    // A line is rewritten in place only on a terminal. In a file or a pipe the control codes would
    // be clutter, so whole lines are printed there.
    TRunProgress(std::FILE* err, bool quiet)
        : Err(err)
        , Quiet(quiet)
        , Live(!quiet && ::isatty(::fileno(err)))
    {
    }
    // Also covers a run that ends by an exception, whose message would otherwise continue the
    // progress line.
    ~TRunProgress() { Finish(); }
    // Ends the live line, so that what follows starts on a line of its own.
    void Finish()
    {
        if (Live && Shown)
            std::fputs("\n", Err);
        // Makes a second call harmless: Run calls Finish before its report, and the destructor
        // calls it again.
        Shown = false;
    }
    TRunProgress(const TRunProgress&) = delete;
    TRunProgress& operator=(const TRunProgress&) = delete;

    void Generation(const TGeneration& generation, uint64_t most, double battlesPerSecond,
        std::optional<double> secondsLeft)
    {
        if (Quiet)
            return;
        uint64_t best = 0, sum = 0;
        for (const TMember& member : generation.Members) {
            best = std::max(best, member.Score());
            sum += member.Score();
        }
        // The mean keeps its fraction, so its percentage is worked out here in floating point and
        // not by PerCent, which takes whole scores.
        const double mean = double(sum) / double(generation.Members.size());
        std::string line = "generation " + std::to_string(generation.Number) + ": best "
            + std::to_string(best) + " (" + PerCent(best, most) + " %), mean " + hill::Fixed(mean)
            + " (" + hill::Fixed(most ? 100.0 * mean / double(most) : 0.0) + " %), "
            + tool::Rate(battlesPerSecond, "battles");
        if (secondsLeft)
            line += ", " + Clock(*secondsLeft) + " left";
        // The carriage return goes back to the first column and the escape code clears the line,
        // so a shorter text leaves nothing of a longer one behind.
        std::fputs(((Live ? "\r\033[K" : "") + line + (Live ? "" : "\n")).c_str(), Err);
        // The live line has no line end, so it is pushed out explicitly to be seen while the next
        // generation is fought.
        std::fflush(Err);
        Shown = true;
    }

private:
    std::FILE* Err;
    bool Quiet;
    bool Live;
    bool Shown = false;
};

double ParseMinutes(const std::string& text)
{
    double value = 0;
    const auto [rest, error]
        = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // The whole text has to be used up. In the fixed format "1e3" stops at the e and is refused,
    // while "0.5" is accepted. Writing the test as not above 0 also catches a value that is not a
    // number.
    if (text.empty() || error != std::errc() || rest != text.data() + text.size() || !(value > 0)
        || value > 1e7)
        throw TUsageError("--minutes wants a number of minutes above 0, not '" + text + "'");
    return value;
}

int Run(const TArguments& arguments, std::FILE* out, std::FILE* err)
{
    hill::WantWords(arguments, 1, 1, "one run file: ternox-evolve run RUN.db --generations G");
    const auto& values = arguments.Values;
    const bool generationsGiven = values.count("--generations") > 0;
    // Equal means both limits or neither, so exactly one way to end the run remains.
    if (generationsGiven == (values.count("--minutes") > 0))
        throw TUsageError("run wants how long: --generations G or --minutes M");
    const bool slurm = arguments.Flags.count("--slurm") > 0;
    if (values.count("--shards") && !slurm)
        throw TUsageError("--shards is for --slurm: the generation's battles in N shards");
    if (slurm && values.count("--jobs"))
        throw TUsageError("--jobs is for battles fought here, not with --slurm");
    // With --minutes the count is set so high that time alone ends the loop.
    const int64_t generations = generationsGiven
        ? int64_t(hill::ParseNumber("--generations", values.at("--generations"), 1, 100000000))
        : INT64_MAX;
    // A 0 stands for no time limit in the tests below. It cannot be a user's value, since
    // ParseMinutes refuses 0.
    const double minutes = generationsGiven ? 0.0 : ParseMinutes(values.at("--minutes"));
    const std::string& path = arguments.Words[0];
    hill::TFightPlace place;
    place.HillPath = path;
    if (values.count("--jobs"))
        place.Jobs = unsigned(hill::ParseNumber("--jobs", values.at("--jobs"), 1, 256));
    if (slurm)
        place.SlurmShards = values.count("--shards")
            ? hill::ParseNumber("--shards", values.at("--shards"), 1, 100000)
            : 4;

    // 1. The file is checked before anything is made beside it, then locked.
    TRunFile run(path, true);
    TRunLock lock(path);
    const TRunSettings& settings = run.Settings();
    const std::vector<TKeptFile> opponents = run.Opponents();
    const std::vector<TKeptFile> starters = run.Starters();
    const uint64_t most = MostScore(settings, opponents.size());
    std::optional<TGeneration> last;
    // Resumes from the newest recorded generation. Numbers start at 0, so with 5 recorded it is
    // number 4. This is read after the lock is taken, so no other run can be adding generations
    // meanwhile.
    if (const int64_t done = run.Generations(); done > 0)
        last = run.Generation(done - 1);

    // 2. Generation after generation, each written whole before the next is begun. The
    // runner's own count of rounds would clash with the progress line, so it goes nowhere.
    std::FILE* quiet = std::fopen("/dev/null", "w");
    if (!quiet)
        throw TRunError(std::string("/dev/null: ") + std::strerror(errno));
    // Closes the stream on each way out of the function, including an exception from a battle or
    // from a write.
    struct TClose {
        std::FILE* File;
        ~TClose() { std::fclose(File); }
    } closeQuiet { quiet };
    TRunProgress progress(err, arguments.Flags.count("--quiet") > 0);
    // A steady clock, so that setting the system's time during a run neither shortens nor
    // stretches the limit.
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    double longest = 0;
    int64_t bred = 0;
    // The limit is the total the run should hold, not a number to add: with 4 generations recorded
    // and --generations 10, six more are bred. A run that already has enough goes straight to the
    // report.
    while ((last ? last->Number + 1 : 0) < generations) {
        // The longest generation so far serves as the estimate for the next. With 10 minutes and a
        // longest of 90 seconds, none is begun after 510 seconds. The first has no estimate and
        // needs only time that has not run out.
        if (minutes > 0 && elapsed() + longest > minutes * 60)
            break;
        const double begun = elapsed();
        const int64_t number = last ? last->Number + 1 : 0;
        StopPointForTests("fighting", number);
        // A null pointer in place of the last generation tells NextGeneration that this is
        // generation 0, which has no parents.
        TGeneration generation
            = NextGeneration(settings, opponents, starters, last ? &*last : nullptr, place, quiet);
        // The number is captured by value, because the function stays in the run file after this
        // pass of the loop, and its variable, are gone.
        run.BeforeCommit = [number] { StopPointForTests("writing", number); };
        run.Record(generation);
        ++bred;
        const double took = elapsed() - begun;
        longest = std::max(longest, took);
        // With a time limit this is what is left of it. Otherwise the average time of a generation
        // bred now is multiplied by those still to come: 3 bred in 30 seconds, with number 4 just
        // done of 10, leaves 5 and so 50 seconds.
        std::optional<double> left;
        if (minutes > 0)
            left = minutes * 60 - elapsed();
        else
            left = elapsed() / double(bred) * double(generations - generation.Number - 1);
        progress.Generation(
            generation, most, took > 0 ? double(generation.Battles) / took : 0.0, left);
        // Comes after the progress line, which still needs the members. The generation just
        // recorded becomes the parent of the next.
        last = std::move(generation);
    }
    progress.Finish();
    // Reached when a very short --minutes is over before the first generation of a new run could
    // begin. This is not a failure, so the status is 0.
    if (!last) {
        Report(out, "Run " + path + ": no generation bred in the time given\n",
            "nothing was bred, and this report is lost");
        return 0;
    }
    // The ranking holds positions counted from 0, while slots in names count from 1, hence the 1
    // added in the report.
    const std::vector<size_t> order = RankMembers(last->Members);
    const TMember& best = last->Members[order[0]];
    Report(out,
        "Run " + path + ": " + std::to_string(last->Number + 1) + " generations ("
            + std::to_string(bred) + " bred now); best of generation "
            + std::to_string(last->Number) + ": " + MemberName(last->Number, int64_t(order[0] + 1))
            + ", " + std::to_string(best.Score()) + " of " + std::to_string(most) + " ("
            + PerCent(best.Score(), most) + " %)\n",
        path + " holds " + std::to_string(last->Number + 1)
            + " generations, only this report is lost");
    return 0;
}

// --- best

std::string Lineage(const TRanked& ranked, const std::vector<TKeptFile>& starters)
{
    const TMember& member = ranked.Member;
    const int64_t parents = ranked.Generation - 1;
    // In generation 0 a parent's number points into the starting programs, counted from 1, and a
    // number outside them gives "?". In later generations it is a slot of the generation before.
    auto parent = [&](int64_t slot) {
        if (ranked.Generation == 0)
            return slot >= 1 && size_t(slot) <= starters.size()
                ? hill::ShownText(starters[size_t(slot - 1)].FileName)
                : std::string("?");
        return MemberName(parents, slot);
    };
    if (member.Origin == "random")
        return "random";
    if (member.Origin == "from")
        return "from " + parent(member.First);
    if (member.Origin == "crossed")
        return "crossed from " + parent(member.First) + " and " + parent(member.Second);
    // Any other origin has one parent and is printed under its stored word, so a new kind of
    // origin with two parents would need a case of its own above.
    return member.Origin + " from " + parent(member.First);
}

// A bred program as a source: its lineage in comments, then the assembler's reading of its
// program file, which assembles back to exactly that file.
std::string SourceOf(const std::string& name, const TMember& member, const std::string& lineage)
{
    // The source is produced from the finished program file and not straight from the member, so
    // what is shown is what the assembler reads in that file.
    const std::string bytes = ProgramFile(name, MemberCode(member));
    engine::TMemorySource source(bytes);
    return lineage + assembler::Disassemble(assembler::ReadProgramFrom(name + ".prg", source));
}

int Best(const TArguments& arguments, std::FILE* out)
{
    hill::WantWords(arguments, 1, 1, "one run file: ternox-evolve best RUN.db");
    const auto count = arguments.Values.find("-n");
    const size_t wanted = count == arguments.Values.end()
        ? 1
        : size_t(hill::ParseNumber("-n", count->second, 1, 100000));
    const auto folder = arguments.Values.find("-o");
    TRunFile run(arguments.Words[0], false);
    const std::vector<TKeptFile> opponents = run.Opponents();
    const std::vector<TKeptFile> starters = run.Starters();
    const TRunSettings& settings = run.Settings();
    const uint64_t most = MostScore(settings, opponents.size());
    // The opponents' files, in comment lines of at most about 90 columns.
    std::string against = ";";
    for (const TKeptFile& opponent : opponents) {
        const std::string file = hill::ShownText(opponent.FileName);
        // The length is counted from the last line break. When the next name would take the line
        // past 90, a new comment line is started first; a long name is not split.
        const size_t lineStart = against.rfind('\n') == std::string::npos ? 0 : against.rfind('\n');
        if (against.size() - lineStart + file.size() > 90)
            against += "\n;";
        against += " " + file;
    }
    const auto until = arguments.Values.find("--generation");
    // Without the option the bound is the largest number, so no generation is left out.
    const int64_t last = until == arguments.Values.end()
        ? INT64_MAX
        : int64_t(hill::ParseNumber("--generation", until->second, 0, INT64_MAX));
    // The loops below go by the number of programs returned, not by the number wanted.
    const std::vector<TRanked> best = run.Best(wanted, last);
    if (best.empty())
        throw TRunError(arguments.Words[0] + ": no generation bred yet (ternox-evolve run breeds)");
    // Written all or none, and none over the run itself.
    std::vector<std::string> targets;
    if (folder != arguments.Values.end()) {
        for (const TRanked& ranked : best)
            targets.push_back((std::filesystem::path(folder->second)
                / (MemberName(ranked.Generation, ranked.Slot)
                    + std::string(assembler::SourceExtension)))
                                  .string());
        // The targets are compared with the run's files before the folder is created, so a refusal
        // leaves nothing behind.
        tool::RefuseSameFiles(RunFiles(arguments.Words[0]), targets);
        std::error_code error;
        std::filesystem::create_directories(folder->second, error);
        // What counts is whether the folder is there now. The error of the attempt is used just to
        // explain a failure.
        if (!std::filesystem::is_directory(folder->second))
            throw TRunError(folder->second + ": not a folder that can be made"
                + (error ? " (" + error.message() + ")" : std::string()));
    }
    tool::TOutputFiles files;
    std::string text;
    for (size_t i = 0; i < best.size(); ++i) {
        const TRanked& ranked = best[i];
        const TMember& member = ranked.Member;
        const std::string name = MemberName(ranked.Generation, ranked.Slot);
        const std::string score = "score " + std::to_string(member.Score()) + " of "
            + std::to_string(most) + " (" + PerCent(member.Score(), most) + " %), "
            + std::to_string(member.Wins) + " wins, " + std::to_string(member.Draws) + " draws, "
            + std::to_string(member.Losses) + " losses";
        const std::string bred = "generation " + std::to_string(ranked.Generation) + ", slot "
            + std::to_string(ranked.Slot) + ", " + Lineage(ranked, starters);
        // Each line of this heading starts with a semicolon, so the assembler skips it when the
        // source is read back.
        const std::string comments = "; " + name + ", bred by ternox-evolve: " + bred + "\n; "
            + score + "\n; against " + std::to_string(opponents.size()) + " opponents, "
            + std::to_string(settings.Rounds) + " rounds each from seed "
            + std::to_string(settings.Seed) + ", at most " + std::to_string(settings.MaxCycles)
            + " cycles:\n" + against + "\n";
        const std::string source = SourceOf(name, member, comments);
        // No targets means that -o was not given, as an empty result was refused above. The
        // sources then go to the output with a blank line between them; otherwise the output lists
        // the files.
        if (targets.empty()) {
            text += (i > 0 ? "\n" : "") + source;
        } else {
            files.Write(targets[i], source);
            text += targets[i] + ": " + name + ": " + score + "; " + bred + "\n";
        }
    }
    // The files are committed before the list is printed, so the list does not name a file that
    // failed to be written.
    files.Commit();
    hill::Write(out, text);
    return 0;
}

// --- show

std::string ChartSvg(
    const std::vector<TGenerationSummary>& summaries, uint64_t most, const std::string& title)
{
    constexpr double Width = 640, Height = 360, Left = 50, Right = 20, Top = 40, Bottom = 40;
    const double plotWidth = Width - Left - Right, plotHeight = Height - Top - Bottom;
    // At least 1, because a run with just generation 0 would otherwise divide by zero in x. The
    // caller must pass at least one summary; Show refuses an empty run first.
    const double last = std::max<double>(1, double(summaries.back().Number));
    auto x = [&](int64_t generation) { return Left + plotWidth * double(generation) / last; };
    // SVG counts downwards from the top, so the share is turned round: a full score lies at 40,
    // half at 180 and none at 320.
    auto y
        = [&](double score) { return Top + plotHeight * (1 - (most ? score / double(most) : 0)); };
    auto number = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", value);
        return std::string(text);
    };
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(Width)
        + "\" height=\"" + number(Height) + "\" viewBox=\"0 0 " + number(Width) + " "
        + number(Height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        + "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n<text x=\"" + number(Left)
        + "\" y=\"20\" font-size=\"14\">" + title + "</text>\n";
    // Five guide lines from 0 to 100 per cent. The one for 25 lies at 40 + 280 * 0.75 = 250, and
    // its label sits 4 lower so that it looks centred on the line.
    for (int percent = 0; percent <= 100; percent += 25) {
        const double at = Top + plotHeight * (1 - percent / 100.0);
        svg += "<line x1=\"" + number(Left) + "\" y1=\"" + number(at) + "\" x2=\""
            + number(Width - Right) + "\" y2=\"" + number(at) + "\" stroke=\"#ddd\"/>\n<text x=\""
            + number(Left - 6) + "\" y=\"" + number(at + 4) + "\" text-anchor=\"end\">"
            + std::to_string(percent) + " %</text>\n";
    }
    // The generations' axis: a tick and its number at each round step.
    const double axisY = Top + plotHeight;
    const int64_t step = tool::AxisStep(summaries.back().Number);
    // The loop ends only if the step is above 0. Generation 0 gets a tick, but the last one does
    // only when it is a multiple of the step.
    for (int64_t tick = 0; tick <= summaries.back().Number; tick += step) {
        const std::string at = number(x(tick));
        svg += "<line x1=\"" + at + "\" y1=\"" + number(axisY) + "\" x2=\"" + at + "\" y2=\""
            + number(axisY + 5) + "\" stroke=\"#555\"/>\n<text x=\"" + at + "\" y=\""
            + number(axisY + 18) + "\" text-anchor=\"middle\">" + std::to_string(tick)
            + "</text>\n";
    }
    svg += "<line x1=\"" + number(Left) + "\" y1=\"" + number(axisY) + "\" x2=\""
        + number(Width - Right) + "\" y2=\"" + number(axisY) + "\" stroke=\"#555\"/>\n";
    svg += "<text x=\"" + number(Left + plotWidth / 2) + "\" y=\"" + number(Height - 6)
        + "\" text-anchor=\"middle\">generation</text>\n";
    // The value is passed as a function, so that whole best scores and fractional means share one
    // drawing routine. The labels stand at fixed heights at the right edge, not at the ends of
    // their lines.
    auto line = [&](const char* colour, const char* label, double labelY, auto value) {
        svg += std::string("<polyline fill=\"none\" stroke=\"") + colour
            + "\" stroke-width=\"2\" points=\"";
        for (const TGenerationSummary& summary : summaries)
            svg += number(x(summary.Number)) + "," + number(y(value(summary))) + " ";
        svg += "\"/>\n<text x=\"" + number(Width - Right - 4) + "\" y=\"" + number(labelY)
            + "\" text-anchor=\"end\" fill=\"" + colour + "\">" + label + "</text>\n";
    };
    line("#c2855f", "best", Top + 14, [](const TGenerationSummary& s) { return double(s.Best); });
    line("#122c82", "mean", Top + 28, [](const TGenerationSummary& s) { return s.Mean; });
    return svg + "</svg>\n";
}

int Show(const TArguments& arguments, std::FILE* out)
{
    hill::WantWords(arguments, 1, 1, "one run file: ternox-evolve show RUN.db");
    const auto chart = arguments.Values.find("--chart");
    if (chart != arguments.Values.end() && chart->second.empty())
        throw TUsageError("--chart wants a file name");
    const std::string& path = arguments.Words[0];
    // Checked before the run is opened, so a chart named like the run or one of its side files is
    // refused early.
    if (chart != arguments.Values.end())
        tool::RefuseSameFiles(RunFiles(path), { chart->second });
    TRunFile run(path, false);
    const TRunSettings& settings = run.Settings();
    const std::vector<TKeptFile> opponents = run.Opponents();
    const uint64_t most = MostScore(settings, opponents.size());
    const std::vector<TGenerationSummary> summaries = run.Summaries();
    std::string text;
    if (arguments.Flags.count("--json")) {
        // One object a line, so a reader can take the output line by line. A run without
        // generations prints nothing here, while the table says so in words.
        for (const TGenerationSummary& summary : summaries)
            text += "{\"generation\":" + std::to_string(summary.Number)
                + ",\"best\":" + std::to_string(summary.Best)
                + ",\"mean\":" + hill::Fixed(summary.Mean) + ",\"most\":" + std::to_string(most)
                + ",\"distinct\":" + std::to_string(summary.Distinct)
                + ",\"battles\":" + std::to_string(summary.Battles) + "}\n";
    } else {
        text = Describe(path, settings, opponents.size()) + "\n\n"
            + hill::Pad("Generation", 10, true) + hill::Pad("Best", 8, true)
            + hill::Pad("Best %", 8, true) + hill::Pad("Mean", 8, true)
            + hill::Pad("Mean %", 8, true) + hill::Pad("Distinct", 10, true)
            + hill::Pad("Battles", 10, true) + "\n";
        for (const TGenerationSummary& summary : summaries)
            text += hill::Pad(std::to_string(summary.Number), 10, true)
                + hill::Pad(std::to_string(summary.Best), 8, true)
                + hill::Pad(PerCent(summary.Best, most), 8, true)
                + hill::Pad(hill::Fixed(summary.Mean), 8, true)
                + hill::Pad(hill::Fixed(most ? 100.0 * summary.Mean / double(most) : 0.0), 8, true)
                + hill::Pad(std::to_string(summary.Distinct), 10, true)
                + hill::Pad(std::to_string(summary.Battles), 10, true) + "\n";
        if (summaries.empty())
            text += "(no generation bred yet)\n";
    }
    // The chart is written before the table is printed, so if it fails the command ends with an
    // error and no table.
    if (chart != arguments.Values.end()) {
        if (summaries.empty())
            throw TRunError(path + ": no generation bred yet to chart");
        tool::WriteWholeFile(chart->second,
            ChartSvg(summaries, most, "Best and mean score, per cent of " + std::to_string(most)));
    }
    hill::Write(out, text);
    return 0;
}

// --- verify

int Verify(const TArguments& arguments, std::FILE* out, std::FILE* err)
{
    hill::WantWords(arguments, 1, 1, "one run file: ternox-evolve verify RUN.db");
    // Left empty it means all programs that were fought. A 0 is allowed and checks the stored
    // values without a battle.
    std::optional<uint64_t> wanted;
    if (const auto found = arguments.Values.find("--programs"); found != arguments.Values.end())
        wanted = hill::ParseNumber("--programs", found->second, 0, UINT64_MAX);
    unsigned jobs = 0;
    if (const auto found = arguments.Values.find("--jobs"); found != arguments.Values.end())
        jobs = unsigned(hill::ParseNumber("--jobs", found->second, 1, 256));
    const std::string& path = arguments.Words[0];
    TRunFile run(path, false);
    const TRunSettings& settings = run.Settings();
    const std::vector<TKeptFile> opponents = run.Opponents();
    const std::vector<TKeptFile> starters = run.Starters();
    const int64_t generations = run.Generations();
    // Differences are collected instead of thrown, so one pass reports all that it finds.
    std::vector<std::string> differences;
    // The slot comes in counted from 0 and is shown counted from 1, as in the programs' names.
    auto differ = [&](int64_t generation, size_t slot, const std::string& what) {
        differences.push_back("generation " + std::to_string(generation) + ", slot "
            + std::to_string(slot + 1) + " (" + MemberName(generation, int64_t(slot + 1))
            + "): " + what);
    };

    // 1. Every generation read whole, and true to the one before it: a kept program is its
    // parent, scores and all; a program the generation before had keeps its scores; only
    // the others were fought.
    struct TFought {
        int64_t Generation;
        size_t Slot;
        TMember Member;
    };
    // Holds copies of the members, because a generation is let go two steps later while these are
    // needed until the end.
    std::vector<TFought> fought;
    std::optional<TGeneration> previous;
    for (int64_t number = 0; number < generations; ++number) {
        TGeneration generation = run.Generation(number);
        // Maps code to a member of the generation before. If several members share a code, the
        // first is kept. The pointers lead into `previous`, so the map is built anew for each
        // generation.
        std::map<std::string, const TMember*> known;
        if (previous)
            for (const TMember& member : previous->Members)
                known.emplace(member.Code, &member);
        uint64_t battles = 0;
        for (size_t slot = 0; slot < generation.Members.size(); ++slot) {
            const TMember& member = generation.Members[slot];
            auto sameScores = [&](const TMember& other) {
                return member.Wins == other.Wins && member.Draws == other.Draws
                    && member.Losses == other.Losses;
            };
            if (member.Origin == "kept") {
                // Parents are numbered from 1, hence the subtraction.
                const TMember& parent = previous->Members[size_t(member.First - 1)];
                if (parent.Code != member.Code || !sameScores(parent))
                    differ(number, slot, "kept, but not as its parent was");
            }
            if (member.Origin == "from"
                && member.Code
                    != ProgramFile(
                        "", CodeOf(hill::ParseText(starters[size_t(member.First - 1)].Text)))
                           .substr(1))
                differ(number, slot, "not the code of the starting program it comes from");
            // A program whose code the generation before already had was not fought again, so it
            // adds no battles and is not a candidate for step 2. Its scores must be the ones found
            // there.
            if (const auto found = known.find(member.Code); found != known.end()) {
                if (!sameScores(*found->second))
                    differ(number, slot, "not the scores its code had the generation before");
                continue;
            }
            // With 8 rounds and 3 opponents a new program accounts for 24 battles. Two members of
            // one generation with the same new code are counted separately.
            battles += settings.Rounds * opponents.size();
            fought.push_back({ number, slot, member });
        }
        if (battles != generation.Battles)
            differences.push_back("generation " + std::to_string(number) + ": "
                + std::to_string(generation.Battles) + " battles recorded, but its new programs "
                + "fight " + std::to_string(battles));
        // Has to come last in the loop, since the map's pointers lead into the generation that is
        // replaced here.
        previous = std::move(generation);
    }

    // 2. K of the programs fought, spread evenly from the first to the newest, fought again.
    const uint64_t count = wanted ? std::min<uint64_t>(*wanted, fought.size()) : fought.size();
    // The opponents come first, so an opponent's index here equals its index in the run. The
    // chosen programs follow them.
    std::vector<engine::TProgramText> texts;
    for (const TKeptFile& opponent : opponents)
        texts.push_back(hill::ParseText(opponent.Text));
    std::vector<hill::TPairingPlan> plans;
    std::vector<const TFought*> chosen;
    for (uint64_t i = 0; i < count; ++i) {
        // Spaces the picks evenly: 4 out of 10 gives positions 0, 2, 5 and 7. With a count of 0
        // the loop does not run, so nothing is divided by it. The list no longer grows, so
        // pointers into it stay valid.
        const TFought& program = fought[size_t(i * fought.size() / count)];
        chosen.push_back(&program);
        texts.push_back(
            hill::ParseText(ProgramFile(MemberName(program.Generation, int64_t(program.Slot + 1)),
                MemberCode(program.Member))));
        // The program just added is the last text and takes the first place in the pairing, which
        // is why its wins are read from FirstWins below. The seed is the run's own, so the battles
        // repeat the recorded ones.
        for (size_t o = 0; o < opponents.size(); ++o)
            plans.push_back({ texts.size() - 1, o, settings.Seed });
    }
    const std::vector<hill::TPairingScore> scores
        = hill::FightPairings(texts, plans, settings.Rounds, settings.MaxCycles, jobs, err);
    for (size_t c = 0; c < chosen.size(); ++c) {
        TMember again;
        for (size_t o = 0; o < opponents.size(); ++o) {
            // Scores are read in the order of the plans, with one block of opponents for each
            // program: with 3 opponents, program 2 against opponent 1 is entry 7.
            const hill::TPairingScore& score = scores[c * opponents.size() + o];
            again.Wins += score.FirstWins;
            again.Draws += score.Draws;
            again.Losses += score.SecondWins;
        }
        const TMember& was = chosen[c]->Member;
        // Wins, draws and losses are compared one by one, because different results can give the
        // same score: 1 win and 3 losses score 3, as do 3 draws and 1 loss.
        if (again.Wins != was.Wins || again.Draws != was.Draws || again.Losses != was.Losses)
            differ(chosen[c]->Generation, chosen[c]->Slot,
                "stored " + std::to_string(was.Wins) + "-" + std::to_string(was.Draws) + "-"
                    + std::to_string(was.Losses) + " (wins, draws, losses), fought again "
                    + std::to_string(again.Wins) + "-" + std::to_string(again.Draws) + "-"
                    + std::to_string(again.Losses));
    }

    std::string text;
    for (const std::string& difference : differences)
        text += path + ": " + difference + "\n";
    text += std::to_string(count) + " of " + std::to_string(fought.size())
        + " programs fought again, " + std::to_string(generations) + " generations checked: "
        + (differences.empty() ? "no difference"
                               : std::to_string(differences.size())
                    + (differences.size() == 1 ? " difference" : " differences"))
        + "\n";
    hill::Write(out, text);
    // A difference is a result and not an exception, so the full list is printed first and the
    // status of 1 tells a script about it.
    return differences.empty() ? 0 : 1;
}

int Dispatch(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err)
{
    if (arguments.empty())
        throw TUsageError("a command is wanted: init, run, best, show or verify");
    const std::string& command = arguments.front();
    if (command == "--help" || command == "-h") {
        hill::Write(out, HelpText());
        return 0;
    }
    if (command == "--version") {
        hill::Write(out, std::string(Version) + "\n");
        return 0;
    }
    // init gets the raw words and reads them itself, since --against and --from take any number of
    // files. The other commands use ParseArguments, whose first list names the options with a
    // value and whose second names the plain flags.
    if (command == "init")
        return Init(arguments, out);
    if (command == "run")
        return Run(
            hill::ParseArguments(arguments, { "--generations", "--minutes", "--jobs", "--shards" },
                { "--slurm", "--quiet" }),
            out, err);
    if (command == "best")
        return Best(hill::ParseArguments(arguments, { "-n", "-o", "--generation" }, {}), out);
    if (command == "show")
        return Show(hill::ParseArguments(arguments, { "--chart" }, { "--json" }), out);
    if (command == "verify")
        return Verify(hill::ParseArguments(arguments, { "--programs", "--jobs" }, {}), out, err);
    // Offers the nearest command name. A new command has to be added to this list, to the message
    // for an empty command line and to the help text.
    throw TUsageError("unknown command " + command
        + game::DidYouMean(command, { "init", "run", "best", "show", "verify" }));
}

} // namespace

// Nothing is caught here: errors thrown by a command pass through Dispatch to tool::RunCommand,
// which is given the program's name along with the streams.
int Main(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err)
{
    return tool::RunCommand("ternox-evolve", Dispatch, arguments, out, err);
}

} // namespace ternox::evolve
