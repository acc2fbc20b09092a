#pragma once

#include "round.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ternox::cli {

// The standing of every program after one cycle: its machines and its deepest generation.
struct TSeriesRow {
    int32_t Cycle = 0; // cycles run so far; 0 is the arena as seeded
    std::array<int32_t, engine::MaxPrograms + 1> Machines {};
    std::array<int32_t, engine::MaxPrograms + 1> Generation {};
};

// Takes a row for the seeded arena and after every cycle of one battle: writes each to the
// CSV file, if there is one, and keeps at most `MaxKept` of them, evenly spread, for the
// chart.
class TSeriesRecorder final : public game::TTournamentObserver {
public:
    static constexpr size_t MaxKept = 1024;

    TSeriesRecorder(std::FILE* csv, std::vector<std::string> names);
    void Record(const game::TBattle& battle, int32_t cycle);
    void Started(const game::TBattle& battle) override { Record(battle, 0); }
    // The cycle that finds the winner is not counted in Cycles, but it ran and has its row.
    void CycleRan(const game::TBattle& battle, int32_t ran) override { Record(battle, ran); }
    // The kept rows, the last row always among them.
    std::vector<TSeriesRow> Kept() const;
    int Programs() const { return int(Names.size()); }
    const std::vector<std::string>& ProgramNames() const { return Names; }

private:
    std::FILE* Csv;
    std::vector<std::string> Names; // shown names, UTF-8
    std::vector<TSeriesRow> Rows; // every Stride-th cycle
    int32_t Stride = 1;
    TSeriesRow Last;
};

// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text);

// The recorded battle as an SVG line chart: machines above, deepest generation below, one
// line per program in its palette colour.
std::string ChartSvg(
    const TSeriesRecorder& recorder, const game::TBattle& loaded, const std::string& title);

} // namespace ternox::cli
