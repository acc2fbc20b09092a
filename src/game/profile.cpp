#include "profile.h"

#include <numeric>

namespace ternox::game {

uint64_t TProgramProfile::TotalTurns() const
{
    return std::accumulate(Turns.begin(), Turns.end(), uint64_t(0));
}

void TProgramProfile::Add(const TProgramProfile& other, uint64_t times)
{
    for (size_t ip = 0; ip < Turns.size(); ++ip)
        Turns[ip] += other.Turns[ip] * times;
    Moves += other.Moves * times;
    Kills += other.Kills * times;
    Killed += other.Killed * times;
    Made += other.Made * times;
    NoRoom += other.NoRoom * times;
}

void TProgramProfile::Subtract(const TProgramProfile& other)
{
    for (size_t ip = 0; ip < Turns.size(); ++ip)
        Turns[ip] -= other.Turns[ip];
    Moves -= other.Moves;
    Kills -= other.Kills;
    Killed -= other.Killed;
    Made -= other.Made;
    NoRoom -= other.NoRoom;
}

void TProfile::Count(const engine::TTurnSeen& turn, const engine::TState& state)
{
    TProgramProfile& row = Programs[turn.Before.Owner];
    ++row.Turns[turn.Before.IP];
    switch (turn.Effect) {
    case engine::TEffect::Move:
        ++row.Moves;
        break;
    case engine::TEffect::Kill:
        ++row.Kills;
        // An emptied cell keeps its record, so its owner is the killed machine's.
        ++Programs[state.Arena.Machine(turn.Target.x, turn.Target.y).Owner].Killed;
        break;
    case engine::TEffect::Create:
        ++row.Made;
        break;
    case engine::TEffect::None:
        // A crt makes a machine whenever the cell in front exists and is free.
        if (engine::Decode(turn.Instruction) == engine::TOpCode::crt)
            ++row.NoRoom;
        break;
    }
}

void TProfile::Add(const TProfile& other)
{
    for (size_t k = 0; k < Programs.size(); ++k)
        Programs[k].Add(other.Programs[k]);
}

void TProfileObserver::PeriodsSkipped(uint64_t periods)
{
    // The counts since the last save are those of one period, as the watch found the battle
    // back in the state it saved.
    TProfile period = Out;
    for (size_t k = 0; k < Out.Programs.size(); ++k) {
        period.Programs[k].Subtract(Saved.Programs[k]);
        Out.Programs[k].Add(period.Programs[k], periods);
    }
}

} // namespace ternox::game
