/*
 * Joins the shard files of one run into the run's output. ReadHeaders checks that the files make
 * up exactly one run and puts them in order; RunMerge then takes them through ReadBody twice,
 * first to check every line and add up the profiles, then to print the battles and tally the
 * results. Nothing is printed before the first pass has succeeded. TShardReader supplies both with
 * one JSON value a line and puts the place in its errors. Each pass opens the files anew, so they
 * must not change while the merge runs.
 */
#include "merge.h"

#include "report.h"
#include "shard.h"
#include "tool/output.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace ternox::cli {

namespace {

// A shard's line is a round (with --dump, its arena: some 40 KiB at most) or a pairing; a
// longer one is not the runner's.
constexpr size_t MostLineBytes = 1 << 20;

// A shard file read line by line; its errors name the file and the line. Only regular files
// are read, as program files are: a device never ends and a pipe could be read only once.
class TShardReader {
public:
    explicit TShardReader(const std::string& path)
        : Path(path)
    {
        // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, so that the check
        // below gets to refuse it; O_NOCTTY keeps a terminal from becoming the process's
        // controlling one.
        Descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (Descriptor < 0)
            throw TShardError(path + ": " + std::strerror(errno));
        struct stat status { };
        // The descriptor is closed by hand here, because a destructor does not run for an object
        // whose constructor throws.
        if (::fstat(Descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(Descriptor);
            throw TShardError(path + ": not a regular file, not a ternox-battle shard");
        }
        Size = uint64_t(status.st_size);
    }
    ~TShardReader() { ::close(Descriptor); }
    // A copy would close the same descriptor a second time.
    TShardReader(const TShardReader&) = delete;
    TShardReader& operator=(const TShardReader&) = delete;

    // The next line's value; false at the end of the file.
    bool Next(TJsonValue& value)
    {
        // A line may reach over several fillings of the buffer; its pieces gather here until a
        // line feed or the end of the file.
        std::string line;
        bool ended = false; // by a line feed
        for (;;) {
            if (At == Filled && !Fill())
                break;
            const char* start = Buffer + At;
            const void* feed = std::memchr(start, '\n', Filled - At);
            const size_t take = feed ? size_t(static_cast<const char*>(feed) - start) : Filled - At;
            line.append(start, take);
            At += take;
            // Checked after every piece, so a file without line feeds is given up at most one
            // buffer (64 KiB) past the limit instead of being read whole into memory. Number is
            // raised first, so that the error names this line and not the one before.
            if (line.size() > MostLineBytes) {
                ++Number;
                Fail("a line longer than a shard's can be (1 MiB)");
            }
            if (feed) {
                ++At;
                ended = true;
                break;
            }
        }
        // Nothing after the last line feed is the proper end of a file. An empty line between
        // others has its line feed, so it goes on to the parser and is refused there.
        if (!ended && line.empty())
            return false;
        ++Number;
        // A last line without its line feed is refused even if what is there would parse.
        if (!ended)
            Fail("cut short in the middle of a line");
        try {
            value = ParseJson(line);
        } catch (const TJsonError& error) {
            Fail(std::string("not JSON: ") + error.what());
        }
        return true;
    }

    [[noreturn]] void Fail(const std::string& what) const
    {
        // Number is that of the line read last, counted from 1, so a caller that finds fault with
        // a value must call this before it reads the next one.
        throw TShardError(Path + ":" + std::to_string(Number) + ": " + what);
    }

    const std::string Path;
    uint64_t Size = 0; // bytes

private:
    // Refills the buffer from its start, so it may be called only when every byte in it has been
    // taken (At == Filled). False means the end of the file; a read interrupted by a signal is
    // tried again, and other errors throw.
    bool Fill()
    {
        for (;;) {
            const ssize_t count = ::read(Descriptor, Buffer, sizeof Buffer);
            if (count >= 0) {
                At = 0;
                Filled = size_t(count);
                return count > 0;
            }
            if (errno != EINTR)
                throw TShardError(Path + ": " + std::strerror(errno));
        }
    }

    int Descriptor = -1;
    char Buffer[65536];
    // The bytes read but not yet taken are those from At up to Filled.
    size_t At = 0;
    size_t Filled = 0;
    // Lines read so far, the header included.
    uint64_t Number = 0;
};

// What is kept of a shard between the passes: its reader is closed after the header, and ReadBody
// opens the path again.
struct TShardFile {
    std::string Path;
    TShardHeader Header;
};

const char* RunText(TShardedRun run)
{
    switch (run) {
    case TShardedRun::Hill:
        return "a hill";
    case TShardedRun::Melee:
        return "a melee";
    case TShardedRun::Gauntlet:
        return "a gauntlet";
    case TShardedRun::Plain:
        break;
    }
    return "a plain run";
}

// Joins the texts with ", " and adds no quotation marks; no texts give an empty string.
std::string Quoted(const std::vector<std::string>& texts)
{
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i)
        out += (i ? ", " : "") + texts[i];
    return out;
}

// How `other` differs from `first` as a run, or "" when both are shares of the same run.
std::string Difference(const TShardHeader& other, const TShardHeader& first)
{
    // The odd shard's figure comes first, then the first file's: "seed 7, not 5".
    auto number = [](const char* what, auto a, auto b) {
        return std::string(what) + " " + std::to_string(a) + ", not " + std::to_string(b);
    };
    // The first difference found is the one reported, so the broad ones stand before those that
    // may follow from them. The shard's index and range are not compared, since they differ
    // between the shards of one run; ReadHeaders checks them by other means.
    if (other.Run != first.Run)
        return std::string(RunText(other.Run)) + ", not " + RunText(first.Run);
    if (other.Shard.Count != first.Shard.Count)
        return "one of " + std::to_string(other.Shard.Count) + " shards, not "
            + std::to_string(first.Shard.Count);
    if (other.Version != first.Version)
        return "fought by " + other.Version + ", not " + first.Version;
    if (other.Seed != first.Seed)
        return number("seed", other.Seed, first.Seed);
    if (other.Rounds != first.Rounds)
        return number("rounds", other.Rounds, first.Rounds);
    if (other.MaxCycles != first.MaxCycles)
        return number("max cycles", other.MaxCycles, first.MaxCycles);
    if (other.Dump != first.Dump)
        return other.Dump ? "with --dump, not without" : "without --dump, not with";
    if (other.Profile != first.Profile)
        return other.Profile ? "with --profile, not without" : "without --profile, not with";
    // The digests tell apart programs that share a name, so both lists are compared and both are
    // shown.
    if (other.Names != first.Names || other.Digests != first.Digests)
        return "programs " + Quoted(other.Names) + " (" + Quoted(other.Digests) + "), not "
            + Quoted(first.Names) + " (" + Quoted(first.Digests) + ")";
    if (other.Battles != first.Battles)
        return number("battles", other.Battles, first.Battles);
    return "";
}

// The battles of the whole run, from the header's own figures.
uint64_t ExpectedBattles(const TShardHeader& header)
{
    if (!Paired(header.Run))
        return header.Rounds;
    const uint64_t pairings
        = HillPairings(header.Names.size(), header.Run == TShardedRun::Gauntlet).size();
    // Tests by division, before multiplying, whether the product would pass 2^64 - 1, and gives 0
    // instead of a wrapped count that might look right. Rounds of 0 must not reach the division;
    // the product below is then 0.
    if (header.Rounds && pairings > UINT64_MAX / header.Rounds)
        return 0;
    return pairings * header.Rounds;
}

// Reads every header, checks that the shards are the whole of one run, once each, and
// returns them in shard order.
std::vector<TShardFile> ReadHeaders(const std::vector<std::string>& paths)
{
    // There must be at least one path: files.front() is used below without a check.
    std::vector<TShardFile> files;
    for (const std::string& path : paths) {
        TShardReader reader(path);
        TJsonValue line;
        if (!reader.Next(line))
            throw TShardError(path + ": empty, not a ternox-battle shard");
        TShardFile file { path, {} };
        try {
            file.Header = ReadShardHeader(line);
        } catch (const TJsonError& error) {
            reader.Fail(error.what());
        }
        const TShardHeader& header = file.Header;
        // The range is worked out again from the count and the shard number and must match the one
        // in the file. ReadBody depends on this when it subtracts the range's ends and checks
        // where each battle belongs.
        if (header.Battles != ExpectedBattles(header)
            || !(header.Range == ShardRange(header.Battles, header.Shard)))
            reader.Fail("a header whose battles do not fit its run and shard number");
        if (!files.empty()) {
            // Comparing each header with the first is enough: those equal to it are equal to one
            // another.
            const std::string difference = Difference(header, files.front().Header);
            if (!difference.empty())
                throw TShardError(path + " is not a shard of the same run as " + files.front().Path
                    + ": " + difference);
        }
        files.push_back(std::move(file));
    }

    // Every header has the same count by now, as Difference has compared them.
    const uint64_t count = files.front().Header.Shard.Count;
    // Sorts the shards by index and reveals two of the same index. It points into `files`, which
    // must not grow or move while the map is in use.
    std::map<uint64_t, const TShardFile*> byIndex;
    for (const TShardFile& file : files) {
        const auto [at, fresh] = byIndex.emplace(file.Header.Shard.Index, &file);
        // emplace leaves an entry that is already there, so `at` is the earlier file with this
        // index.
        if (!fresh)
            throw TShardError(at->second->Path + " and " + file.Path + " are both shard "
                + std::to_string(file.Header.Shard.Index) + " of " + std::to_string(count));
    }
    std::vector<std::string> missing;
    // Stops at 20 missing numbers. That keeps the message short and also bounds the loop when a
    // header gives a huge count: it takes at most as many steps as there are files, plus 20.
    for (uint64_t k = 1; k <= count && missing.size() < 20; ++k)
        if (!byIndex.count(k))
            missing.push_back(std::to_string(k));
    if (!missing.empty()) {
        // Tells whether numbers were left out of the list. With 2 files of 100 shards, 20 are
        // listed and 2 + 20 < 100 adds ", ..."; with 2 of 22 the list is complete.
        const bool more = byIndex.size() + missing.size() < count;
        throw TShardError(std::string(missing.size() == 1 ? "shard " : "shards ") + Quoted(missing)
            + (more ? ", ..." : "") + " of " + std::to_string(count)
            + (missing.size() == 1 ? " is" : " are") + " missing");
    }
    // The map runs by rising index, so the shares follow one another from the run's first battle
    // to its last.
    std::vector<TShardFile> ordered;
    for (const auto& [index, file] : byIndex)
        ordered.push_back(*file);
    return ordered;
}

using TRoundSink = std::function<void(uint64_t, const TRoundResult&)>;
using TPairingSink = std::function<void(const TPairingPart&)>;
using TProfileSink = std::function<void(const TProfiledProgram&)>;

// Reads one shard's battles after its header, checks that they are exactly its share, in
// order, followed by every program's profile when it has one, and hands them on; a sink may
// refuse what it is handed with a TJsonError.
void ReadBody(const TShardFile& file, const TRoundSink& round, const TPairingSink& pairing,
    const TProfileSink& profile)
{
    const TShardHeader& header = file.Header;
    const int programs = int(header.Names.size());
    const uint64_t pairings = Paired(header.Run)
        ? HillPairings(header.Names.size(), header.Run == TShardedRun::Gauntlet).size()
        : 0;
    const size_t profiles = header.Profile ? header.Names.size() : 0; // lines after the battles
    TShardReader reader(file.Path);
    // Its share's lines, its profile's and the header and end, none longer than a line can be.
    const uint64_t lines = header.Range.End - header.Range.First + profiles + 2;
    // Every battle line stands for at least one battle, so the range bounds their number: 100
    // battles and 2 profiles allow 104 lines, or 104 MiB. The first test keeps the product from
    // overflowing. A file too large is refused before its body is read.
    if (lines > UINT64_MAX / MostLineBytes || reader.Size > lines * MostLineBytes)
        throw TShardError(file.Path + ": larger than a shard of its run can be");
    TJsonValue line;
    reader.Next(line); // the header, read already
    uint64_t next = header.Range.First; // the next battle expected, from 0
    size_t profiled = 0; // programs whose profile line has been read
    // The lines must come as battles, then profiles, then the end line, which is the only way out
    // of the loop without an error.
    for (;;) {
        if (!reader.Next(line))
            throw TShardError(file.Path + ": cut short, without its end line");
        try {
            uint64_t battles = 0;
            if (IsShardEnd(line, battles)) {
                // The end line must come once the share is complete and must state its size: for
                // the range from 100 to 150, `next` is 150 and the line says 50.
                if (next != header.Range.End || battles != header.Range.End - header.Range.First)
                    reader.Fail("an end line that does not fit the battles before it");
                if (profiled != profiles)
                    reader.Fail("an end line before the profile of every program ("
                        + std::to_string(profiled) + " of " + std::to_string(profiles) + ")");
                break;
            }
            if (line.is_object() && line.contains("profile")) {
                if (!header.Profile)
                    reader.Fail("a profile line in a shard fought without --profile");
                // With all battles required before the first profile, and no battle allowed after
                // one, the two kinds of line cannot mix.
                if (next != header.Range.End)
                    reader.Fail("a profile line before the last battle of the shard");
                const TProfiledProgram program = ReadShardProfile(line, header.Names.size());
                // Profiles come in the order of the header's programs, numbered from 1; RunMerge
                // relies on this when it appends the first shard's.
                if (size_t(program.Number) != profiled + 1)
                    reader.Fail("the profile of program " + std::to_string(program.Number)
                        + " where program " + std::to_string(profiled + 1) + "'s belongs");
                if (program.Name != header.Names[profiled])
                    reader.Fail("the profile of program " + std::to_string(program.Number)
                        + " named " + program.Name + ", not " + header.Names[profiled]);
                ++profiled;
                // This sink may be empty, as in the printing pass, where the profiles are already
                // added up.
                if (profile)
                    profile(program);
                continue;
            }
            if (profiled > 0)
                reader.Fail("a battle after the profile lines");
            // The kind of run decides which of the two battle sinks is called, so a caller may
            // leave the other one empty.
            if (Paired(header.Run)) {
                const TPairingPart part = ReadShardPairing(line);
                // Battles are counted through, pairing after pairing: with 100 rounds, pairing 3
                // from round 41 starts at battle 2 * 100 + 40 = 240, counted from 0, and `next`
                // must be just that. The bounds are tested first, so that the subtractions after
                // them do not go below zero. A part may not run past its pairing's last round or
                // the end of the shard's range.
                if (part.Pairing < 1 || part.Pairing > pairings || part.FirstRound < 1
                    || part.Rounds < 1 || part.Rounds > header.Rounds
                    || part.FirstRound - 1 > header.Rounds - part.Rounds
                    || (part.Pairing - 1) * header.Rounds + part.FirstRound - 1 != next
                    || part.Rounds > header.Range.End - next)
                    reader.Fail("pairing " + std::to_string(part.Pairing) + " from round "
                        + std::to_string(part.FirstRound) + " is not the next share of the hill");
                next += part.Rounds;
                pairing(part);
            } else {
                uint64_t number = 0;
                const TRoundResult result
                    = ReadShardRound(line, programs, header.Dump, header.MaxCycles, number);
                // Rounds are numbered from 1 and `next` counts from 0, hence the + 1. The second
                // test stops a round that follows in order but lies past the shard's range.
                if (number != next + 1 || next == header.Range.End)
                    reader.Fail("round " + std::to_string(number) + " where round "
                        + std::to_string(next + 1) + " belongs");
                // Each round's seed is the run's plus its place: with seed 1000, round 5 has 1004.
                if (result.Seed != header.Seed + number - 1)
                    reader.Fail("round " + std::to_string(number) + " with seed "
                        + std::to_string(result.Seed) + ", not "
                        + std::to_string(header.Seed + number - 1));
                ++next;
                round(number, result);
            }
        } catch (const TJsonError& error) {
            // Gives the file and line to what the line parsers found wrong, and likewise to what a
            // sink refused.
            reader.Fail(error.what());
        }
    }
    // Only the end of the file may follow. A further line that is not even JSON is refused as
    // well, by Next itself.
    if (reader.Next(line))
        reader.Fail("a line after the end line");
}

// Writes what gathers in `text` now and then, and at the end.
class TOutput {
public:
    // There is no destructor that writes, so the owner must call Flush after the last text, or up
    // to 64 KiB of it is lost.
    explicit TOutput(std::FILE* out)
        : Out(out)
    {
    }
    void operator+=(const std::string& more)
    {
        Text += more;
        if (Text.size() >= 1 << 16)
            Flush();
    }
    void Flush()
    {
        tool::Write(Out, Text);
        Text.clear();
    }

private:
    std::FILE* Out;
    std::string Text;
};

// Adds the counts of `other` to `into`, or refuses counts too large to add up.
void AddCounts(TProfiledProgram& program, const TProfiledProgram& more)
{
    // The builtin stores the wrapped sum and returns whether it overflowed. The results gather in
    // one flag that is tested at the end; by then `program` may hold wrapped counts, so it must
    // not be used after the throw.
    game::TProgramProfile& into = program.Counts;
    const game::TProgramProfile& other = more.Counts;
    bool overflow = false;
    // The lists may differ in length from shard to shard. The shorter one is filled up with zeros,
    // so that every entry of `more` has a place to be added to.
    program.KillsOf.resize(std::max(program.KillsOf.size(), more.KillsOf.size()));
    program.KilledBy.resize(std::max(program.KilledBy.size(), more.KilledBy.size()));
    for (size_t k = 0; k < more.KillsOf.size(); ++k)
        overflow
            |= __builtin_add_overflow(program.KillsOf[k], more.KillsOf[k], &program.KillsOf[k]);
    for (size_t k = 0; k < more.KilledBy.size(); ++k)
        overflow
            |= __builtin_add_overflow(program.KilledBy[k], more.KilledBy[k], &program.KilledBy[k]);
    // Goes by the length of `to`, so `from` must be at least as long.
    const auto addAll = [&overflow](auto& to, const auto& from) {
        for (size_t k = 0; k < to.size(); ++k)
            overflow |= __builtin_add_overflow(to[k], from[k], &to[k]);
    };
    addAll(into.Turns, other.Turns);
    addAll(into.CodeTurns, other.CodeTurns);
    addAll(into.KillsOf, other.KillsOf);
    addAll(into.KilledBy, other.KilledBy);
    addAll(into.Visits, other.Visits);
    overflow |= __builtin_add_overflow(into.Moves, other.Moves, &into.Moves);
    overflow |= __builtin_add_overflow(into.Made, other.Made, &into.Made);
    overflow |= __builtin_add_overflow(into.NoRoom, other.NoRoom, &into.NoRoom);
    if (overflow)
        throw TJsonError("a profile whose counts, added to the other shards', overflow");
}

} // namespace

int RunMerge(const TOptions& options, std::FILE* out)
{
    // 1. Every file whole and in its place before anything is printed, and the run's profile
    // added up from them: each shard's programs are the first shard's, code and all.
    const std::vector<TShardFile> files = ReadHeaders(options.Files);
    std::vector<TProfiledProgram> profiled;
    for (const TShardFile& file : files) {
        ReadBody(
            file, [](uint64_t, const TRoundResult&) {}, [](const TPairingPart&) {},
            [&](const TProfiledProgram& program) {
                // Program numbers count from 1 and ReadBody hands them on in order, so the first
                // shard's pushes put program n at index n - 1, where later shards look for it.
                const size_t p = size_t(program.Number - 1);
                // `file` refers to an element of `files`, so comparing addresses tells whether
                // this is the first shard.
                if (&file == &files.front()) {
                    profiled.push_back(program);
                    return;
                }
                // Counts are added place by place, which makes sense only when both profiles are
                // of the same code and lines. ReadBody turns the refusal into an error with the
                // file and line.
                if (program.Code != profiled[p].Code || program.Lines != profiled[p].Lines)
                    throw TJsonError("the profile of program " + std::to_string(program.Number)
                        + " with other code or source lines than in " + files.front().Path);
                AddCounts(profiled[p], program);
            });
    }

    // 2. The run's output, from its battles in order, and its summary with the profile.
    const TShardHeader& run = files.front().Header;
    const std::vector<std::string>& names = run.Names;
    const int programs = int(names.size());
    std::vector<TStanding> standings;
    // One standing a program, in the header's order, so that the indices from HillPairings fit.
    for (const std::string& name : names)
        standings.push_back({ name });
    TOutput text(out);
    std::string summary;
    if (Paired(run.Run)) {
        const bool gauntlet = run.Run == TShardedRun::Gauntlet;
        // The same call as in ReadBody, which has checked that each part's pairing lies within
        // this list.
        const auto pairings = HillPairings(names.size(), gauntlet);
        if (!options.Json)
            text += gauntlet ? GauntletHeading(names.front(), pairings.size(), run.Rounds, run.Seed)
                             : HillHeading(names.size(), pairings.size(), run.Rounds, run.Seed);
        // These outlive the loop over the files because a pairing may be split between shards. Of
        // 100 rounds, one shard may end with the first 60 and the next begin with the other 40;
        // the sums are carried over, and the pairing is tallied once `summed` reaches 100.
        std::array<uint64_t, 3> sum {};
        uint64_t summed = 0;
        for (const TShardFile& file : files) {
            ReadBody(file, {},
                [&](const TPairingPart& part) {
                    for (size_t i = 0; i < 3; ++i)
                        sum[i] += part.Result[i];
                    summed += part.Rounds;
                    if (summed < run.Rounds)
                        return;
                    const auto [a, b] = pairings[size_t(part.Pairing - 1)];
                    // Must come before PairingJson, which is given the standings with this pairing
                    // already in them.
                    TallyPairing(standings[a], standings[b], sum);
                    if (options.Json)
                        text += PairingJson(part.Pairing, a, b, standings, run.Rounds, sum);
                    // The next part starts a new pairing, so both sums go back to zero.
                    sum = {};
                    summed = 0;
                },
                {});
        }
        summary = gauntlet ? GauntletSummary(options.Json, run.Rounds, run.Seed, standings)
                           : HillSummary(options.Json, run.Rounds, run.Seed, standings);
    } else {
        if (!options.Json)
            text += SeedLine(run.Seed);
        // Indexed by the winner's number, which counts from 1, hence the + 1 in its size.
        std::array<uint64_t, engine::MaxPrograms + 1> wins {};
        uint64_t draws = 0;
        for (const TShardFile& file : files) {
            ReadBody(file,
                [&](uint64_t number, const TRoundResult& result) {
                    // A drawn round gets an empty name, so that Winner is not used as an index
                    // when nobody won.
                    text += options.Json
                        ? RoundJson(number, result, programs, run.Dump)
                        : RoundText(number, result,
                            result.Draw ? std::string() : names[size_t(result.Winner - 1)],
                            run.Dump);
                    if (result.Draw)
                        ++draws;
                    else
                        ++wins[size_t(result.Winner)];
                    if (run.Run == TShardedRun::Melee)
                        TallyMelee(result, standings);
                },
                {}, {});
        }
        summary = run.Run == TShardedRun::Melee
            ? MeleeSummary(options.Json, run.Rounds, run.Seed, standings)
            : RunSummary(options.Json, run.Rounds, run.Seed, names, wins, draws);
        // The watch line belongs to the text of a plain run; in JSON it would not be a value.
        if (run.Run == TShardedRun::Plain && !options.Json)
            summary += WatchLine(options.GameCommand, run.Seed, run.Files);
    }
    text += run.Profile ? WithProfile(options.Json, summary, profiled) : summary;
    // First the text still held here goes to the stream, then the stream itself is flushed; the
    // other way round, the last of the text could stay in the stream's buffer.
    text.Flush();
    tool::Flush(out);
    return 0;
}

} // namespace ternox::cli
