/*
 * Writes and reads the JSON Lines text of a shard, one share of a run's battles that can be fought
 * apart and merged later. A shard starts with a header describing the run, the programs and the
 * range of battles; round or pairing lines carry the results, then profile lines may follow, and
 * an end line closes it. Each Shard...Line writer has a reader here that expects the same members,
 * so the two change together, along with ShardFormat. The readers check types, ranges and sums
 * before they return a value, and report a mismatch by throwing TJsonError.
 */
#include "shard.h"

#include "dump.h"
#include "runner.h"
#include "tool/json.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

namespace ternox::cli {

namespace {

// The "ternox_shard" of the header line. Format 2 writes file names byte by byte, so that a
// name that is not UTF-8 reads back as it was; format 3 says in the header whether the
// battles are followed by a profile line per program.
constexpr uint64_t ShardFormat = 3;

// These words are part of the format: ReadShardHeader compares against the same four. The switch
// has no default case, and Plain falls out to the return at the end.
const char* RunName(TShardedRun run)
{
    switch (run) {
    case TShardedRun::Hill:
        return "hill";
    case TShardedRun::Melee:
        return "melee";
    case TShardedRun::Gauntlet:
        return "gauntlet";
    case TShardedRun::Plain:
        break;
    }
    return "plain";
}

using TKind = TJsonValue::value_t;

// Whether `line` is an object with the member `key`.
bool Has(const TJsonValue& line, std::string_view key)
{
    return line.is_object() && line.contains(key);
}

// The returned reference points into `line`, which has to outlive it. The kind must match exactly:
// asked for an unsigned number, this refuses -1 and 1.0 as well as "1".
const TJsonValue& Member(const TJsonValue& line, std::string_view key, TKind kind)
{
    const auto value = line.find(key);
    if (value == line.end())
        throw TJsonError("no \"" + std::string(key) + "\"");
    if (value->type() != kind)
        throw TJsonError("\"" + std::string(key) + "\" of the wrong kind");
    return *value;
}

// `most` is inclusive. Callers pass the limit of the type they store into, so their narrowing
// casts cannot change the number.
uint64_t NumberMember(const TJsonValue& line, std::string_view key, uint64_t most = UINT64_MAX)
{
    const uint64_t number = Member(line, key, TKind::number_unsigned).get<uint64_t>();
    if (number > most)
        throw TJsonError("\"" + std::string(key) + "\" out of range");
    return number;
}

// A JSON array of `programs` numbers into slots 1..programs of `into`.
template<typename TSlots>
void NumbersMember(const TJsonValue& line, std::string_view key, int programs, TSlots& into)
{
    // The length is checked before the loop indexes the array. Item 0 goes to slot 1, and slot 0
    // of `into` is left as it was.
    const TJsonValue& array = Member(line, key, TKind::array);
    if (array.size() != size_t(programs))
        throw TJsonError("\"" + std::string(key) + "\" of the wrong length");
    for (int k = 1; k <= programs; ++k) {
        const TJsonValue& item = array[size_t(k - 1)];
        if (!item.is_number_unsigned() || item.get<uint64_t>() > INT32_MAX)
            throw TJsonError("\"" + std::string(key) + "\" holds a bad number");
        into[size_t(k)] = int32_t(item.get<uint64_t>());
    }
}

// The bytes a string of `key` written by AppendJsonBytes stands for: each character one
// byte, from U+0000 to U+00FF.
std::string BytesOf(const std::string& utf8, std::string_view key)
{
    std::string bytes;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = uint8_t(utf8[i]);
        if (c < 0x80) {
            bytes += char(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            // In UTF-8 the characters U+0080 to U+00FF take two bytes, the first being 0xC2 or
            // 0xC3. Its low two bits become the top two of the result: 0xC3 0xA9 gives 0xC0 | 0x29
            // = 0xE9. The ++i consumes the second byte so that the loop does not meet it again.
            bytes += char(((c & 0x03) << 6) | (uint8_t(utf8[++i]) & 0x3F));
        } else {
            throw TJsonError("\"" + std::string(key) + "\" holds a character that is not a byte");
        }
    }
    return bytes;
}

// The machines of a --dump, each where the arena and the run allow it to stand.
TArenaDump ReadMachines(const TJsonValue& array, int programs)
{
    TArenaDump machines;
    for (const TJsonValue& item : array) {
        if (!item.is_object())
            throw TJsonError("\"machines\" holds a non-object");
        TDumpedMachine machine;
        // Both bounds are inclusive. NumberMember enforces the upper one, and every `most` used
        // below fits an int, so the cast keeps the value.
        const auto within = [&](std::string_view key, uint64_t least, uint64_t most) {
            const uint64_t value = NumberMember(item, key, most);
            if (value < least)
                throw TJsonError("\"" + std::string(key) + "\" out of range");
            return int(value);
        };
        machine.X = within("x", 1, engine::ArenaSize);
        machine.Y = within("y", 1, engine::ArenaSize);
        // Owners count from 1, so 0 is refused here although a round uses 0 as the winner of a
        // draw.
        machine.Owner = within("owner", 1, uint64_t(programs));
        machine.Dir = within("dir", 1, 4);
        machine.IP = within("ip", 0, 255);
        machine.Generation = int32_t(within("generation", 0, INT32_MAX));
        const TJsonValue& regs = Member(item, "regs", TKind::array);
        if (regs.size() != machine.Regs.size())
            throw TJsonError("\"regs\" of the wrong length");
        for (size_t r = 0; r < machine.Regs.size(); ++r) {
            if (!regs[r].is_number_unsigned() || regs[r].get<uint64_t>() > 255)
                throw TJsonError("\"regs\" holds a bad number");
            machine.Regs[r] = uint8_t(regs[r].get<uint64_t>());
        }
        machines.push_back(machine);
    }
    return machines;
}

} // namespace

// `option` is used just for the message, which is built up front because each failure below throws
// the same text.
TShard ParseShard(const std::string& option, const std::string& text)
{
    const std::string usage = option + " wants K/N, shard K of N with 1 <= K <= N <= "
        + std::to_string(MaxShards) + ", not '" + text + "'";
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        throw TUsageError(usage);
    auto number = [&](std::string_view part) {
        uint64_t value = 0;
        const char* end = part.data() + part.size();
        const auto [rest, error] = std::from_chars(part.data(), end, value);
        // from_chars stops at the first character that is not a digit, so `rest` must have reached
        // the end: "2/8x" is refused, and so is "2/8/1", whose second part is "8/1". It takes no
        // sign or leading space for an unsigned value, and reports a number too large for 64 bits
        // as an error.
        if (part.empty() || error != std::errc() || rest != end)
            throw TUsageError(usage);
        return value;
    };
    const TShard shard { number(std::string_view(text).substr(0, slash)),
        number(std::string_view(text).substr(slash + 1)) };
    // With Index at least 1 and at most Count, Count cannot be 0 either. ShardRange depends on
    // both: it divides by Count and subtracts 1 from Index.
    if (shard.Index < 1 || shard.Index > shard.Count || shard.Count > MaxShards)
        throw TUsageError(usage);
    return shard;
}

// Each shard computes its range alone, yet the ranges meet without gaps, because the end of shard
// k and the start of shard k + 1 are the same bound. For 10 battles in 4 shards the bounds are 0,
// 2, 5, 7 and 10, so the shares are 2, 3, 2 and 3 battles. The last bound equals `battles`. With
// fewer battles than shards, some ranges are empty.
TShardRange ShardRange(uint64_t battles, TShard shard)
{
    // floor(battles * k / n), without the product overflowing: the remainder's share is below
    // n * n, which MaxShards keeps small.
    const auto bound = [&](uint64_t k) {
        return battles / shard.Count * k + battles % shard.Count * k / shard.Count;
    };
    return { bound(shard.Index - 1), bound(shard.Index) };
}

// `names` has to run parallel to options.Files, as the digests do; ReadShardHeader refuses lists
// of different lengths. Every program file is read here for its digest, so a file that cannot be
// opened makes this throw TInOutError.
TShardHeader ShardHeaderOf(TShardedRun run, const TOptions& options,
    const std::vector<std::string>& names, uint64_t battles, TShard shard)
{
    TShardHeader header;
    header.Run = run;
    header.Shard = shard;
    header.Version = RunnerVersion();
    header.Seed = options.Seed.value_or(0);
    header.Rounds = options.Rounds;
    header.MaxCycles = options.MaxCycles;
    header.Dump = options.Dump;
    header.Profile = options.Profile;
    header.Names = names;
    for (const std::string& file : options.Files)
        header.Digests.push_back(FileDigest(file));
    header.Files = options.Files;
    header.Battles = battles;
    header.Range = ShardRange(battles, shard);
    return header;
}

// Text members go through AppendJsonText, but the file paths through AppendJsonBytes, which
// ReadShardHeader undoes with BytesOf. Using one function for both would break paths that are not
// UTF-8. The string ends in a line end, so lines can be joined as they are.
std::string ShardHeaderLine(const TShardHeader& header)
{
    std::string line = "{\"ternox_shard\":" + std::to_string(ShardFormat) + ",\"version\":";
    tool::AppendJsonText(line, header.Version);
    line += std::string(",\"run\":\"") + RunName(header.Run) + "\",\"shard\":"
        + std::to_string(header.Shard.Index) + ",\"shards\":" + std::to_string(header.Shard.Count)
        + ",\"seed\":" + std::to_string(header.Seed) + ",\"rounds\":"
        + std::to_string(header.Rounds) + ",\"max_cycles\":" + std::to_string(header.MaxCycles)
        + ",\"dump\":" + (header.Dump ? "true" : "false")
        + ",\"profile\":" + (header.Profile ? "true" : "false") + ",\"names\":[";
    for (size_t i = 0; i < header.Names.size(); ++i) {
        if (i > 0)
            line += ',';
        tool::AppendJsonText(line, header.Names[i]);
    }
    line += "],\"digests\":[";
    for (size_t i = 0; i < header.Digests.size(); ++i) {
        if (i > 0)
            line += ',';
        tool::AppendJsonText(line, header.Digests[i]);
    }
    line += "],\"files\":[";
    for (size_t i = 0; i < header.Files.size(); ++i) {
        if (i > 0)
            line += ',';
        tool::AppendJsonBytes(line, header.Files[i]);
    }
    return line + "],\"battles\":" + std::to_string(header.Battles)
        + ",\"first\":" + std::to_string(header.Range.First)
        + ",\"end\":" + std::to_string(header.Range.End) + "}\n";
}

std::string ShardRoundLine(uint64_t round, const TRoundResult& result, int programs, bool dump)
{
    std::string line = RoundJson(round, result, programs, false);
    // Reopens the object so that more members can be added, then closes it again below. This
    // depends on RoundJson ending in exactly those two characters.
    line.resize(line.size() - 2); // the closing "}\n"
    line += ",\"executed\":" + std::to_string(result.Executed);
    if (dump)
        line += ",\"machines\":" + DumpJson(result.Machines);
    return line + "}\n";
}

// Result holds the wins of the first program, the wins of the second and the draws, in that order.
// The draws become a member of their own, and ReadShardPairing puts the three back together.
std::string ShardPairingLine(const TPairingPart& part)
{
    return "{\"pairing\":" + std::to_string(part.Pairing) + ",\"first_round\":"
        + std::to_string(part.FirstRound) + ",\"rounds\":" + std::to_string(part.Rounds)
        + ",\"wins\":[" + std::to_string(part.Result[0]) + "," + std::to_string(part.Result[1])
        + "],\"draws\":" + std::to_string(part.Result[2]) + ",\"cycles\":"
        + std::to_string(part.Cycles) + ",\"executed\":" + std::to_string(part.Executed) + "}\n";
}

std::string ShardProfileLines(const std::vector<TProfiledProgram>& programs)
{
    std::string lines;
    for (const TProfiledProgram& program : programs) {
        // The code up to its last instruction: the slots after it are empty.
        size_t used = program.Code.size();
        // Trimming goes from the end and stops at the first slot in use, so an empty slot between
        // two instructions is still written and later slots keep their numbers.
        while (used > 0 && program.Code[used - 1] == engine::TInstruction {})
            --used;
        // The second argument is the number of programs. KillsOf has an unused slot 0, hence the
        // minus 1: a KillsOf of size 4 means 3 programs. When it is empty, the size of the list
        // itself is used.
        lines += "{\"profile\":"
            + ProgramProfileJson(program,
                program.KillsOf.empty() ? int(programs.size()) : int(program.KillsOf.size()) - 1)
            + ",\"code\":[";
        for (size_t slot = 0; slot < used; ++slot) {
            const engine::TInstruction& instruction = program.Code[slot];
            lines += slot > 0 ? ",[" : "[";
            tool::AppendJsonBytes(lines, engine::OpText(instruction));
            // The order A, B, flag, flag is what ReadShardProfile expects after the operation.
            // to_string widens the uint8_t to int, so a number is written and not a character.
            for (const uint8_t field :
                { instruction.A, instruction.B, instruction.AIsReg, instruction.BIsReg }) {
                lines += ',';
                lines += std::to_string(field);
            }
            lines += ']';
        }
        lines += "]}\n";
    }
    return lines;
}

// As the last line of a shard, this shows that the file is complete: one that was cut short lacks
// it. IsShardEnd reads it back.
std::string ShardEndLine(uint64_t battles)
{
    return "{\"end\":true,\"battles\":" + std::to_string(battles) + "}\n";
}

// For a shard `summary` is dropped, since it would cover just a part of the run; the profile lines
// and the end line take its place. The end line comes last, and with no profiled programs it
// stands alone.
std::string RunEnding(const TOptions& options, uint64_t battles, const std::string& summary,
    const std::vector<TProfiledProgram>& profiled)
{
    if (options.Shard)
        return ShardProfileLines(profiled) + ShardEndLine(battles);
    return options.Profile ? WithProfile(options.Json, summary, profiled) : summary;
}

TShardHeader ReadShardHeader(const TJsonValue& line)
{
    if (!Has(line, "ternox_shard"))
        throw TJsonError("not a ternox-battle shard");
    // The format is compared before any other member is read, so a shard of another format is
    // reported as such and not as a missing or wrong member.
    if (NumberMember(line, "ternox_shard") != ShardFormat)
        throw TJsonError("a shard of another format (" + line["ternox_shard"].dump()
            + "; this runner reads " + std::to_string(ShardFormat) + ")");
    TShardHeader header;
    header.Version = Member(line, "version", TKind::string).get<std::string>();
    const std::string run = Member(line, "run", TKind::string).get<std::string>();
    if (run == "plain")
        header.Run = TShardedRun::Plain;
    else if (run == "hill")
        header.Run = TShardedRun::Hill;
    else if (run == "melee")
        header.Run = TShardedRun::Melee;
    else if (run == "gauntlet")
        header.Run = TShardedRun::Gauntlet;
    else
        throw TJsonError("an unknown run \"" + run + "\"");
    header.Shard.Index = NumberMember(line, "shard");
    header.Shard.Count = NumberMember(line, "shards", MaxShards);
    // The same limits as in ParseShard. The upper limit of Index is Count, so Count has to be read
    // first.
    if (header.Shard.Index < 1 || header.Shard.Index > header.Shard.Count)
        throw TJsonError("\"shard\" out of range");
    header.Seed = NumberMember(line, "seed");
    header.Rounds = NumberMember(line, "rounds");
    if (header.Rounds < 1)
        throw TJsonError("\"rounds\" out of range");
    header.MaxCycles = int32_t(NumberMember(line, "max_cycles", INT32_MAX));
    header.Dump = Member(line, "dump", TKind::boolean).get<bool>();
    header.Profile = Member(line, "profile", TKind::boolean).get<bool>();
    // Names, digests and files are alike but for the decoding: files were written byte by byte and
    // go through BytesOf, the other two are taken as text.
    const std::pair<const char*, std::vector<std::string>*> lists[] = { { "names", &header.Names },
        { "digests", &header.Digests }, { "files", &header.Files } };
    for (const auto& [key, list] : lists) {
        for (const TJsonValue& item : Member(line, key, TKind::array)) {
            if (!item.is_string())
                throw TJsonError(std::string("\"") + key + "\" holds a non-string");
            list->push_back(list == &header.Files ? BytesOf(item.get_ref<const std::string&>(), key)
                                                  : item.get<std::string>());
        }
    }
    // The three lists describe the same programs by position, so their lengths must agree, and a
    // battle needs two programs. MaxPrograms limits the runs for which Paired is false; a paired
    // run may list more.
    if (header.Names.size() != header.Digests.size() || header.Names.size() != header.Files.size()
        || header.Names.size() < 2
        || (!Paired(header.Run) && header.Names.size() > size_t(engine::MaxPrograms)))
        throw TJsonError("a wrong number of programs");
    header.Battles = NumberMember(line, "battles");
    header.Range.First = NumberMember(line, "first");
    header.Range.End = NumberMember(line, "end");
    return header;
}

// `programs`, `dump` and `maxCycles` come from the caller and decide what the line may hold. The
// round number is returned through `round`, which is set early and so may have changed when a
// later check throws.
TRoundResult ReadShardRound(
    const TJsonValue& line, int programs, bool dump, int32_t maxCycles, uint64_t& round)
{
    if (!Has(line, "round"))
        throw TJsonError("not a round");
    round = NumberMember(line, "round");
    TRoundResult result;
    result.Seed = NumberMember(line, "seed");
    const std::string outcome = Member(line, "result", TKind::string).get<std::string>();
    if (outcome != "win" && outcome != "draw")
        throw TJsonError("an unknown result \"" + outcome + "\"");
    result.Draw = outcome == "draw";
    result.Winner = int(NumberMember(line, "winner", uint64_t(programs)));
    // Winner 0 stands for no winner. A "win" with winner 0 and a "draw" with winner 2 are both
    // refused.
    if (result.Draw != (result.Winner == 0))
        throw TJsonError("a winner that does not fit the result");
    result.Cycles = int32_t(NumberMember(line, "cycles", INT32_MAX));
    NumbersMember(line, "processes", programs, result.Processes);
    NumbersMember(line, "max_generation", programs, result.MaxGeneration);
    result.Executed = NumberMember(line, "executed");
    if (result.Cycles > maxCycles)
        throw TJsonError("more cycles than the draw limit");
    if (!result.Draw && result.Cycles == 0)
        throw TJsonError("a win before the first cycle");
    // Summed in 64 bits, because each count may be as large as INT32_MAX and two of them would
    // overflow an int32_t.
    uint64_t machines = 0;
    for (int i = 1; i <= programs; ++i)
        machines += uint64_t(result.Processes[size_t(i)]);
    if (machines > uint64_t(engine::CellCount))
        throw TJsonError("more machines than the arena has cells");
    // The loop does not run for a draw, after which several programs may have machines left. For a
    // win by program 2, the second count must be above 0 and the others exactly 0.
    for (int i = 1; !result.Draw && i <= programs; ++i)
        if ((result.Processes[size_t(i)] > 0) != (i == result.Winner))
            throw TJsonError("a winner that is not the one program with machines left");
    // The machines are required when `dump` is set. Without it a "machines" member is not looked
    // at and the result has none.
    if (dump)
        result.Machines = ReadMachines(Member(line, "machines", TKind::array), programs);
    return result;
}

TPairingPart ReadShardPairing(const TJsonValue& line)
{
    if (!Has(line, "pairing"))
        throw TJsonError("not a pairing");
    TPairingPart part;
    part.Pairing = NumberMember(line, "pairing");
    part.FirstRound = NumberMember(line, "first_round");
    part.Rounds = NumberMember(line, "rounds");
    const TJsonValue& wins = Member(line, "wins", TKind::array);
    if (wins.size() != 2 || !wins[0].is_number_unsigned() || !wins[1].is_number_unsigned())
        throw TJsonError("\"wins\" is not two numbers");
    part.Result = { wins[0].get<uint64_t>(), wins[1].get<uint64_t>(), NumberMember(line, "draws") };
    part.Cycles = NumberMember(line, "cycles");
    part.Executed = NumberMember(line, "executed");
    if (part.Result[0] + part.Result[1] + part.Result[2] != part.Rounds)
        throw TJsonError("wins and draws that do not add up to the rounds");
    return part;
}

// Rebuilds a profile in an order that matters: the turn total comes first, because the code
// counts, the cell visits and the effects are each compared with it. `programs` is the number of
// programs in the run and sets the length of the kill lists.
TProfiledProgram ReadShardProfile(const TJsonValue& line, size_t programs)
{
    if (!Has(line, "profile"))
        throw TJsonError("not a profile");
    const TJsonValue& object = Member(line, "profile", TKind::object);
    TProfiledProgram program;
    program.Number = int(NumberMember(object, "program", programs));
    if (program.Number < 1)
        throw TJsonError("\"program\" out of range");
    program.Name = Member(object, "name", TKind::string).get<std::string>();
    // Checks each item before handing its index and value to `store`, which decides where it goes.
    // The caller checks the length, since the limits differ between the arrays.
    const auto numbers
        = [](const TJsonValue& array, std::string_view key, uint64_t most, auto&& store) {
              for (size_t i = 0; i < array.size(); ++i) {
                  if (!array[i].is_number_unsigned() || array[i].get<uint64_t>() > most)
                      throw TJsonError("\"" + std::string(key) + "\" holds a bad number");
                  store(i, array[i].get<uint64_t>());
              }
          };

    // 1. The counts, which add up to the turns without overflowing; every move, kill made and
    // crt is a turn of its own.
    game::TProgramProfile& counts = program.Counts;
    const TJsonValue& slots = Member(object, "slots", TKind::array);
    if (slots.size() != size_t(engine::CodeSlots))
        throw TJsonError("\"slots\" of the wrong length");
    // Slot i of the JSON array is Turns[i + 1], which leaves Turns[0] for the turns counted as
    // "outside". The sum further down therefore covers both.
    numbers(
        slots, "slots", UINT64_MAX, [&](size_t i, uint64_t turns) { counts.Turns[i + 1] = turns; });
    counts.Turns[0] = NumberMember(object, "outside"); // where the report adds them up
    counts.Moves = NumberMember(object, "moves");
    counts.Made = NumberMember(object, "made");
    counts.NoRoom = NumberMember(object, "crt_no_room");
    // A list of `length` counts, stored from `first` on, and their sum.
    const auto list = [&](std::string_view key, size_t length, auto& into, size_t first) {
        const TJsonValue& array = Member(object, key, TKind::array);
        if (array.size() != length)
            throw TJsonError("\"" + std::string(key) + "\" of the wrong length");
        uint64_t sum = 0;
        numbers(array, key, UINT64_MAX, [&](size_t i, uint64_t count) {
            into[first + i] = count;
            if (__builtin_add_overflow(sum, count, &sum))
                throw TJsonError(
                    "\"" + std::string(key) + "\" that add up to more than can be counted");
        });
        return sum;
    };
    uint64_t turns = 0;
    for (const uint64_t count : counts.Turns)
        if (__builtin_add_overflow(turns, count, &turns))
            throw TJsonError("\"slots\" that add up to more turns than can be counted");
    if (turns != NumberMember(object, "turns"))
        throw TJsonError("\"turns\" that are not the turns of \"slots\" and \"outside\"");
    // Sized before the lists are read, because `list` writes by index and does not grow its
    // target. The extra entry is slot 0, which stays 0, so program k is found at index k.
    program.KillsOf.assign(programs + 1, 0);
    program.KilledBy.assign(programs + 1, 0);
    if (list("kills_of", programs, program.KillsOf, 1) != NumberMember(object, "kills"))
        throw TJsonError("\"kills\" that are not the kills of \"kills_of\"");
    if (list("killed_by", programs, program.KilledBy, 1) != NumberMember(object, "killed"))
        throw TJsonError("\"killed\" that are not the kills of \"killed_by\"");
    counts.CodeTurns[0] = NumberMember(object, "by_code_other");
    uint64_t byCode = counts.CodeTurns[0];
    // The overflow test has to come before the comparison, since a sum that wrapped round could
    // happen to equal `turns`.
    if (__builtin_add_overflow(
            byCode, list("by_code", engine::CodeSlots, counts.CodeTurns, 1), &byCode)
        || byCode != turns)
        throw TJsonError("\"by_code\" and \"by_code_other\" that are not the turns");
    const TJsonValue& cells = Member(object, "cells", TKind::array);
    if (cells.size() != size_t(engine::ArenaSize))
        throw TJsonError("\"cells\" of the wrong length");
    uint64_t visits = 0;
    for (size_t row = 0; row < cells.size(); ++row) {
        if (!cells[row].is_array() || cells[row].size() != size_t(engine::ArenaSize))
            throw TJsonError("\"cells\" whose rows are not 20 counts");
        uint64_t sum = 0;
        numbers(cells[row], "cells", UINT64_MAX, [&](size_t x, uint64_t count) {
            // The rows lie one after another in Visits, counted from 0 here: column 3 of row 2
            // goes to 2 * ArenaSize + 3.
            counts.Visits[row * engine::ArenaSize + x] = count;
            if (__builtin_add_overflow(sum, count, &sum))
                throw TJsonError("\"cells\" that add up to more than can be counted");
        });
        if (__builtin_add_overflow(visits, sum, &visits))
            throw TJsonError("\"cells\" that add up to more than can be counted");
    }
    if (visits != turns)
        throw TJsonError("\"cells\" that are not the turns");
    uint64_t effects = 0;
    // Testing against `turns` after each addition stops at the first excess. The effects may add
    // up to less than the turns, since a turn need not have one of them.
    for (const uint64_t count : { counts.Moves, program.Kills(), counts.Made, counts.NoRoom })
        if (__builtin_add_overflow(effects, count, &effects) || effects > turns)
            throw TJsonError("more moves, kills and crt than turns");

    // 2. The source lines, when the program was read from a source.
    if (object.contains("lines")) {
        const TJsonValue& lines = Member(object, "lines", TKind::array);
        if (lines.size() != size_t(engine::CodeSlots))
            throw TJsonError("\"lines\" of the wrong length");
        numbers(lines, "lines", INT32_MAX,
            [&](size_t i, uint64_t number) { program.Lines[i] = int(number); });
    }

    // 3. The code, slot by slot from slot 1: [operation, A, B, A is a register, B is one].
    const TJsonValue& code = Member(line, "code", TKind::array);
    // The code may be shorter than CodeSlots, because ShardProfileLines leaves out the empty slots
    // at the end. Those slots keep the value a new TProfiledProgram gives them.
    if (code.size() > size_t(engine::CodeSlots))
        throw TJsonError("\"code\" of more than " + std::to_string(engine::CodeSlots) + " slots");
    for (size_t slot = 0; slot < code.size(); ++slot) {
        const TJsonValue& item = code[slot];
        if (!item.is_array() || item.size() != 5 || !item[0].is_string())
            throw TJsonError("\"code\" holds a slot that is not [operation, A, B, flag, flag]");
        const std::string op = BytesOf(item[0].get_ref<const std::string&>(), "code");
        if (op.size() > 3)
            throw TJsonError("\"code\" holds an operation longer than 3 characters");
        engine::TInstruction& instruction = program.Code[slot];
        // Op holds its length in element 0 and the characters after it: "crt" becomes 3, 'c', 'r',
        // 't'. The length check above keeps the copy within the array.
        instruction.Op[0] = uint8_t(op.size());
        std::copy(op.begin(), op.end(), instruction.Op.begin() + 1);
        // Limits and targets pair up by index, and item[f + 1] skips the operation at index 0. A
        // and B take a full byte, while the two flags must be 0 or 1.
        const uint64_t most[] = { 255, 255, 1, 1 };
        uint8_t* fields[]
            = { &instruction.A, &instruction.B, &instruction.AIsReg, &instruction.BIsReg };
        for (size_t f = 0; f < 4; ++f) {
            if (!item[f + 1].is_number_unsigned() || item[f + 1].get<uint64_t>() > most[f])
                throw TJsonError("\"code\" holds a bad number");
            *fields[f] = uint8_t(item[f + 1].get<uint64_t>());
        }
    }
    return program;
}

// Returns false for a line without "end", so a caller can ask this first and then read the line as
// something else. A header line also has an "end", but a number, and makes this throw; the header
// must therefore be handled before. `battles` is set when the result is true.
bool IsShardEnd(const TJsonValue& line, uint64_t& battles)
{
    if (!Has(line, "end"))
        return false;
    if (!Member(line, "end", TKind::boolean).get<bool>())
        throw TJsonError("\"end\" is not true");
    battles = NumberMember(line, "battles");
    return true;
}

// Computes the 64-bit FNV-1a hash of the file's bytes and returns it as 16 hexadecimal digits. The
// file is opened in binary mode, so line ends are not translated and the same bytes give the same
// digest on any platform. An empty file gives the starting value.
std::string FileDigest(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw engine::TInOutError(path + ": " + std::strerror(errno));
    uint64_t hash = 14695981039346656037ull;
    char buffer[4096];
    // The last, partly filled read counts as failed but still delivers bytes, hence the gcount
    // test. A file of 5000 bytes gives 4096, then 904 with a failed read, and then 0, which ends
    // the loop.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        for (std::streamsize i = 0; i < file.gcount(); ++i) {
            // The cast matters where char is signed: a byte such as 0xE9 would otherwise be
            // widened with its sign and flip the upper bits of the hash too.
            hash ^= uint8_t(buffer[i]);
            hash *= 1099511628211ull;
        }
    }
    // Reaching the end also leaves the stream in a failed state, so bad() is what tells a real
    // read error from the normal end.
    if (file.bad())
        throw engine::TInOutError(path + ": cannot be read");
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)hash);
    return text;
}

std::string RunnerVersion()
{
    // The two literals are joined at compile time, so TERNOX_VERSION must be defined as a quoted
    // string.
    return "ternox-battle " TERNOX_VERSION;
}

} // namespace ternox::cli
