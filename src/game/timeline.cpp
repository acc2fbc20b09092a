/*
 * Packs a battle and its profile into snapshots and replays from them. Take stores equal codes and
 * equal sets of origins once, and Restore unpacks them through the indexes in the cell records.
 * Start must come first; CycleRan then adds snapshots and clock entries as new cycles are reached,
 * and GoTo restores a snapshot where needed and runs the remaining cycles again. The battle and
 * the profile passed in must stand at the same cycle, since neither is checked against the other.
 */
#include "timeline.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace ternox::game {

namespace {

// A hash of an array's bytes, taken a word at a time.
template<class TArray> uint64_t Hash(const TArray& array)
{
    // Equal arrays must have equal bytes to be found again; a difference in padding would only
    // store an array twice.
    const auto* bytes = reinterpret_cast<const unsigned char*>(array.data());
    uint64_t hash = 1469598103934665603ull;
    size_t at = 0;
    for (; at + sizeof(uint64_t) <= sizeof(TArray); at += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        hash = (hash ^ word) * 1099511628211ull;
        // Multiplying carries differences only towards the high bits, so the shift brings them
        // back down to the low ones.
        hash ^= hash >> 29;
    }
    // The bytes left when the size is no multiple of 8: an array of 20 bytes takes two words, then
    // 4 single bytes.
    for (; at < sizeof(TArray); ++at)
        hash = (hash ^ bytes[at]) * 1099511628211ull;
    return hash;
}

// Keeps each distinct array once in `kept`, and gives where `array` is kept.
template<class TArray>
uint16_t KeepOnce(std::vector<TArray>& kept, std::unordered_multimap<uint64_t, uint16_t>& known,
    const TArray& array)
{
    const uint64_t hash = Hash(array);
    const auto [from, to] = known.equal_range(hash);
    // The hash only narrows the search: the arrays themselves are compared, so two that share a
    // hash still get separate entries.
    const auto same
        = std::find_if(from, to, [&](const auto& entry) { return kept[entry.second] == array; });
    if (same != to)
        return same->second;
    const auto at = uint16_t(kept.size());
    known.emplace(hash, at);
    kept.push_back(array);
    return at;
}

} // namespace

void TBattleSnapshot::Take(const TBattle& battle, const TProfileCounter& profile)
{
    Records.assign(engine::CellCount, TRecord {});
    Codes.clear();
    Origins.clear();
    // The lookup tables serve only while the snapshot is taken; afterwards the indexes in the
    // records are enough, as Codes and Origins are not reordered.
    std::unordered_multimap<uint64_t, uint16_t> knownCodes; // a hash, and where it is kept
    std::unordered_multimap<uint64_t, uint16_t> knownOrigins;
    for (int y = 1; y <= engine::ArenaSize; ++y) {
        for (int x = 1; x <= engine::ArenaSize; ++x) {
            const engine::TCell cell = battle.Arena(x, y);
            TRecord& r = Records[engine::TArena::Index(x, y)];
            r.Owner = cell.Owner;
            r.Dir = cell.Dir;
            r.Empty = cell.Empty;
            r.Acted = cell.Acted;
            r.IP = cell.IP;
            r.Generation = cell.Generation;
            r.Regs = cell.Prog.Regs;
            r.Color = cell.Prog.Color;
            r.Name = cell.Prog.Name;
            r.MaxGeneration = cell.Prog.MaxGeneration;
            r.Code = KeepOnce(Codes, knownCodes, cell.Prog.Code);
            r.Origins = KeepOnce(
                Origins, knownOrigins, profile.Origins().Cell(engine::TArena::Index(x, y)));
        }
    }
    ProgramCount = battle.ProgramCount;
    Processes = battle.Processes;
    for (int k = 1; k <= engine::MaxPrograms; ++k)
        MaxGeneration[size_t(k)] = battle.Programs[size_t(k)].MaxGeneration;
    Executed = battle.Executed;
    // Copies just the TGameValues part of the battle, which includes the cycle count that Cycle()
    // reports.
    Values = battle;
    const TProfile& counts = profile.Profile();
    // Row 0 belongs to no program and is left out: with 3 programs, rows 1 to 3 are stored as
    // elements 0 to 2.
    Profile.assign(counts.Programs.begin() + 1, counts.Programs.begin() + 1 + battle.ProgramCount);
}

void TBattleSnapshot::Restore(TBattle& battle, TProfileCounter& profile) const
{
    battle.Arena.Reset();
    engine::TCell cell;
    for (int y = 1; y <= engine::ArenaSize; ++y) {
        for (int x = 1; x <= engine::ArenaSize; ++x) {
            const TRecord& r = Records[engine::TArena::Index(x, y)];
            cell.Owner = r.Owner;
            cell.Dir = r.Dir;
            cell.Empty = r.Empty;
            cell.Acted = r.Acted;
            cell.IP = r.IP;
            cell.Generation = r.Generation;
            cell.Prog.Regs = r.Regs;
            cell.Prog.Color = r.Color;
            cell.Prog.Name = r.Name;
            cell.Prog.MaxGeneration = r.MaxGeneration;
            cell.Prog.Code = Codes[r.Code];
            battle.Arena.Set(x, y, cell);
            // The origins go back together with the code, because turns counted after the restore
            // are booked by them.
            profile.Origins().Cell(engine::TArena::Index(x, y)) = Origins[r.Origins];
        }
    }
    battle.Processes = Processes;
    for (int k = 1; k <= engine::MaxPrograms; ++k)
        battle.Programs[size_t(k)].MaxGeneration = MaxGeneration[size_t(k)];
    battle.Executed = Executed;
    // Assigning the game values overwrites Seconds too, so the current reading is held aside and
    // put back.
    const int32_t seconds = battle.Seconds;
    static_cast<TGameValues&>(battle) = Values;
    battle.Seconds = seconds;
    TProfile& counts = profile.Profile();
    // Cleared first, so that rows past the stored programs do not keep counts from the battle
    // being replaced.
    counts = TProfile {};
    std::copy(Profile.begin(), Profile.end(), counts.Programs.begin() + 1);
}

// Counts the vectors' capacity, not their size, since that is the memory they hold; Keep measures
// its limit by this sum.
size_t TBattleSnapshot::Bytes() const
{
    return sizeof(*this) + Records.capacity() * sizeof(TRecord) + Codes.capacity() * sizeof(TCode)
        + Origins.capacity() * sizeof(TCodeOrigins::TCellOrigins)
        + Profile.capacity() * sizeof(TProgramProfile);
}

void TTimeline::Start(const TBattle& battle, const TProfileCounter& profile)
{
    Clear();
    Keep(battle, profile);
    Clock.emplace_back(battle.Cycles, battle.Seconds);
}

// With no snapshots left, Active() is false, so CycleRan and GoTo do nothing until the next Start.
void TTimeline::Clear()
{
    Snapshots.clear();
    Clock.clear();
    FGap = FirstGap;
    FFurthest = 0;
    FBytes = 0;
    AcknowledgedAt = -1;
}

void TTimeline::Keep(const TBattle& battle, const TProfileCounter& profile)
{
    TBattleSnapshot& snapshot = Snapshots.emplace_back();
    snapshot.Take(battle, profile);
    FBytes += snapshot.Bytes();
    // Over the limit: every other snapshot goes, the battle as placed stays.
    while (FBytes > Limit && Snapshots.size() > 1) {
        // Doubling the gap thins the list: snapshots at 0, 16, 32 and 48 become 0 and 32. The one
        // just added may go as well, and the loop ends at the latest when only the first is left,
        // even if that alone is over the limit.
        FGap *= 2;
        std::vector<TBattleSnapshot> kept;
        FBytes = 0;
        for (size_t i = 0; i < Snapshots.size(); ++i) {
            if (i == 0 || Snapshots[i].Cycle() % FGap == 0) {
                FBytes += Snapshots[i].Bytes();
                kept.push_back(std::move(Snapshots[i]));
            }
        }
        Snapshots = std::move(kept);
    }
}

void TTimeline::CycleRan(const TBattle& battle, const TProfileCounter& profile)
{
    if (!Active() || battle.Cycles <= FFurthest)
        return; // a cycle run again comes out as it did
    FFurthest = battle.Cycles;
    // An entry is added only when the seconds change, so the list grows with the time shown and
    // not with the cycles.
    if (Clock.back().second != battle.Seconds)
        Clock.emplace_back(battle.Cycles, battle.Seconds);
    if (battle.Cycles % FGap == 0)
        Keep(battle, profile);
}

void TTimeline::GoTo(TBattle& battle, TProfileCounter& profile, int32_t cycle) const
{
    if (!Active())
        return;
    cycle = std::clamp(cycle, 0, FFurthest);
    const auto after = std::upper_bound(Snapshots.begin(), Snapshots.end(), cycle,
        [](int32_t c, const TBattleSnapshot& snapshot) { return c < snapshot.Cycle(); });
    // The first snapshot is never dropped, so there is one to step back to. With snapshots at 0,
    // 16 and 32, cycle 20 gives 16: a battle at 18 just runs 2 cycles on, while one at 25 is
    // restored to 16 and runs 4.
    const TBattleSnapshot& nearest = *(after - 1);
    // The battle already stands at or past the snapshot and before the cycle: run on from it.
    if (battle.Cycles < nearest.Cycle() || battle.Cycles > cycle)
        nearest.Restore(battle, profile);
    // The cycles run again are counted on from the snapshot's counts and origins.
    struct TCounting final : TTournamentObserver, engine::TTurnObserver {
        TProfileCounter& Counter;
        const TBattle& Battle;
        TCounting(TProfileCounter& counter, const TBattle& battle)
            : Counter(counter)
            , Battle(battle)
        {
        }
        engine::TTurnObserver* Turns() override { return this; }
        void Turn(const engine::TTurnSeen& turn) override { Counter.Count(turn, Battle); }
    } counting(profile, battle);
    while (battle.Cycles < cycle) {
        // Set before the cycle runs, so a victory acknowledged at cycle 40 counts from cycle 41
        // on, and cycle 40 itself runs as it did the first time.
        if (AcknowledgedAt >= 0 && battle.Cycles >= AcknowledgedAt)
            battle.ResultAcknowledged = true;
        RunCycle(battle, &counting);
    }
    // Tested again for a battle that arrives exactly at the acknowledged cycle, where the loop
    // ends before its own test.
    if (AcknowledgedAt >= 0 && battle.Cycles >= AcknowledgedAt)
        battle.ResultAcknowledged = true;
    // Whatever the restore and the rerun left in the counter is replaced by the recorded reading.
    battle.Seconds = SecondsAt(cycle);
}

int32_t TTimeline::SecondsAt(int32_t cycle) const
{
    // Finds the last entry at or before the cycle: with entries (0, 0), (12, 1) and (30, 2), cycle
    // 20 gives 1. It needs the entry made by Start.
    const auto after = std::upper_bound(Clock.begin(), Clock.end(), cycle,
        [](int32_t c, const std::pair<int32_t, int32_t>& entry) { return c < entry.first; });
    return (after - 1)->second;
}

} // namespace ternox::game
