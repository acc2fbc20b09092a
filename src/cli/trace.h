#pragma once

#include "game/battle.h"

#include <cstdio>
#include <memory>
#include <string>

namespace ternox::cli {

// Which machines a trace follows.
struct TTraceChoice {
    enum class TKind { All, Cell, Program };
    TKind Kind = TKind::All;
    int X = 0; // Cell: the machine standing here when the battle starts
    int Y = 0;
    int Program = 0; // Program: every machine of it, made ones included
    bool Text = false; // aligned text, a line a turn, instead of JSON Lines
};

// Writes, as JSON Lines, every turn the chosen machines take in a tournament battle, in the
// order the rules take them: row by row, each machine's turn with the cell and IP before it,
// the instruction, what it did to the cell in front and the machine after it. It watches the
// battle as the tournament fights it and takes the same turns on its own copy, one at a time,
// so that it sees each one.
class TTraceObserver final : public game::TTournamentObserver {
public:
    TTraceObserver(std::FILE* out, TTraceChoice choice);
    ~TTraceObserver() override;

    void Started(const game::TBattle& battle) override;
    void CycleRan(const game::TBattle& battle, int32_t ran) override;
    bool Text() const { return Choice.Text; }

private:
    void Turn(int x, int y, int32_t cycle, std::string& lines);

    std::FILE* Out;
    TTraceChoice Choice;
    bool HeadWritten = false; // the text's line of column names
    std::unique_ptr<game::TBattle> Shadow; // the battle, turn by turn
    bool Following = false; // Cell: the followed machine still stands
    int FollowX = 0;
    int FollowY = 0;
};

} // namespace ternox::cli
