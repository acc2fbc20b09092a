#pragma once

#include "battle.h"
#include "profile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ternox::game {

// An interactive battle as it stood after some cycle, kept small: each cell's record without
// its code, and each code once however many cells hold it, beside the counts, the game's
// values and the turns of its profile with the origins of the cells' code, each set of them
// once. The seconds are the timeline's: Restore leaves them.
class TBattleSnapshot {
public:
    void Take(const TBattle& battle, const TProfileCounter& profile);
    // Puts the battle and the profile back as taken. The program table stays as it is.
    void Restore(TBattle& battle, TProfileCounter& profile) const;
    int32_t Cycle() const { return Values.Cycles; }
    // The memory it holds.
    size_t Bytes() const;

private:
    struct TRecord {
        uint8_t Owner = 0;
        uint8_t Dir = 0;
        uint8_t Empty = 1;
        uint8_t Acted = 0;
        uint8_t IP = 0;
        uint16_t Code = 0; // among Codes
        uint16_t Origins = 0; // among Origins
        int32_t Generation = 0;
        std::array<uint8_t, engine::RegisterCount> Regs {};
        uint32_t Color = 0;
        engine::TProgramName Name;
        int32_t MaxGeneration = 0;
    };
    using TCode = std::array<engine::TInstruction, engine::CodeSlots>;

    std::vector<TRecord> Records; // in scan order
    std::vector<TCode> Codes;
    std::vector<TCodeOrigins::TCellOrigins> Origins;
    int ProgramCount = 0;
    std::array<int32_t, engine::MaxPrograms + 1> Processes {};
    std::array<int32_t, engine::MaxPrograms + 1> MaxGeneration {};
    uint64_t Executed = 0;
    TGameValues Values;
    std::vector<TProgramProfile> Profile; // programs 1..ProgramCount
};

// The cycles an interactive battle has been through, to go back to any of them exactly: a
// snapshot of the battle as placed, and one every Gap() cycles; going to cycle C restores the
// last snapshot at or before C and runs the cycles from there again. The snapshots are kept
// within MemoryLimit: when one more would pass it, every other one is let go (the battle as
// placed stays) and the gap doubles, so a long battle keeps snapshots spread over all of it
// and a step back runs at most Gap() - 1 cycles again. Beside them it keeps the seconds
// counter as each cycle first ended, so that going to a cycle shows the time it was reached at.
class TTimeline {
public:
    static constexpr size_t MemoryLimit = size_t(64) << 20;
    static constexpr int32_t FirstGap = 16;

    explicit TTimeline(size_t memoryLimit = MemoryLimit)
        : Limit(memoryLimit)
    {
    }

    // A battle starts: its arena as placed is the first snapshot.
    void Start(const TBattle& battle, const TProfileCounter& profile);
    // No battle: nothing to go back to.
    void Clear();
    bool Active() const { return !Snapshots.empty(); }

    // The battle has run one more cycle (or run again one it had reached before).
    void CycleRan(const TBattle& battle, const TProfileCounter& profile);
    // The result box of the victory found in cycle `cycle` was closed: the battle runs on
    // from there without victory tests, also when it is run there again.
    void Acknowledged(int32_t cycle) { AcknowledgedAt = cycle; }

    // Puts the battle and its profile back to how they stood after `cycle` cycles (at most the
    // furthest reached): the nearest snapshot, then the cycles to `cycle` run again, counted
    // in the profile; the seconds counter as it stood when that cycle was first reached.
    void GoTo(TBattle& battle, TProfileCounter& profile, int32_t cycle) const;

    // The seconds counter as cycle `cycle` (0..Furthest()) was first reached.
    int32_t SecondsAt(int32_t cycle) const;
    // The furthest cycle the battle has reached.
    int32_t Furthest() const { return FFurthest; }
    int32_t Gap() const { return FGap; }
    size_t Bytes() const { return FBytes; }
    size_t SnapshotCount() const { return Snapshots.size(); }

private:
    void Keep(const TBattle& battle, const TProfileCounter& profile);

    size_t Limit;
    std::vector<TBattleSnapshot> Snapshots; // by cycle; the first is the battle as placed
    // The seconds counter from a cycle on: an entry whenever it had changed, by cycle.
    std::vector<std::pair<int32_t, int32_t>> Clock;
    int32_t FGap = FirstGap;
    int32_t FFurthest = 0;
    size_t FBytes = 0;
    int32_t AcknowledgedAt = -1; // the cycle whose victory was acknowledged, -1 for none
};

} // namespace ternox::game
