/*
 * Records the standing of the programs cycle by cycle and turns it into CSV lines and an SVG
 * chart. The recorder overwrites one row, Last, at each call; the CSV gets that row at once, while
 * a bounded list in memory takes a thinned selection for the chart. ChartSvg runs after the
 * recording: it asks Kept() for the selection plus the final row and draws two panels over one
 * shared cycle axis. Program numbers start at 1 in the row arrays and in the output, but names are
 * stored from index 0, hence the k - 1 wherever a name is looked up.
 */
#include "series.h"

#include "tool/markup.h"
#include "tool/output.h"

#include <algorithm>

namespace ternox::cli {

// A null `csv` is allowed and means that rows are kept for the chart alone. The number of names
// sets Programs(), so it must match the programs in the battle and fit the MaxPrograms + 1 slots
// of a row.
TSeriesRecorder::TSeriesRecorder(std::FILE* csv, std::vector<std::string> names)
    : Csv(csv)
    , Names(std::move(names))
{
    if (!Csv)
        return;
    std::string header = "cycle";
    for (size_t k = 1; k <= Names.size(); ++k) {
        // The number goes in front of the name, so two programs of the same name still get
        // distinct columns. The pair order, machines then generation, must match the lines written
        // by Record.
        const std::string program = std::to_string(k) + " " + Names[k - 1];
        header += std::string(",") + CsvField(program + " machines") + ","
            + CsvField(program + " generation");
    }
    tool::WriteFile(Csv, header + "\n");
}

void TSeriesRecorder::Record(const game::TBattle& battle, int32_t cycle)
{
    // Last is refreshed before the stride test below, because Kept() needs the newest cycle even
    // when it is not stored in Rows.
    Last.Cycle = cycle;
    for (int k = 1; k <= Programs(); ++k) {
        Last.Machines[size_t(k)] = battle.Processes[size_t(k)];
        Last.Generation[size_t(k)] = battle.Programs[size_t(k)].MaxGeneration;
    }
    if (Csv) {
        std::string line = std::to_string(cycle);
        for (int k = 1; k <= Programs(); ++k)
            line += std::string(",") + std::to_string(Last.Machines[size_t(k)]) + ","
                + std::to_string(Last.Generation[size_t(k)]);
        tool::WriteFile(Csv, line + "\n");
    }
    // Thinning affects the chart rows alone: the CSV line is already written here. Cycle 0 passes
    // for any stride, so the seeded arena stays the first kept row.
    if (cycle % Stride != 0)
        return;
    Rows.push_back(Last);
    // With MaxKept at 1024, the row for cycle 1024 is the 1025th and sets this off: indices 0, 2,
    // ..., 1024 stay, which is 513 rows, and the stride becomes 2. The next row kept is cycle
    // 1026, so the spacing stays even across the change.
    if (Rows.size() > MaxKept) {
        // Keep every other row and take rows half as often from now on.
        size_t kept = 0;
        for (size_t i = 0; i < Rows.size(); i += 2)
            Rows[kept++] = Rows[i];
        Rows.resize(kept);
        Stride *= 2;
    }
}

// Works on a copy, so that adding the last row does not disturb the even spacing of Rows and
// recording can go on afterwards. The result has at least one row, even when nothing was recorded;
// ChartSvg relies on that when it calls back().
std::vector<TSeriesRow> TSeriesRecorder::Kept() const
{
    std::vector<TSeriesRow> rows = Rows;
    if (rows.empty() || rows.back().Cycle != Last.Cycle)
        rows.push_back(Last);
    return rows;
}

// A quote inside a quoted field is doubled: a"b,c becomes "a""b,c". Text without special
// characters is returned unchanged.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

namespace {

// Chart geometry, in SVG user units.
constexpr int Width = 760;
constexpr int Height = 500;
constexpr double PlotLeft = 60;
constexpr double PlotRight = 590;
constexpr double LegendLeft = 610;

// Rounds to one decimal and drops a trailing ".0", which keeps the SVG short: 60.0 gives "60" and
// 12.34 gives "12.3".
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string shown = text;
    if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, ".0") == 0)
        shown.resize(shown.size() - 2);
    return shown;
}

// The lowest byte of `rgb` is red and the third is blue, the reverse of the order in the text:
// 0x0000FF gives "#ff0000". The buffer holds the seven characters and the terminating zero.
std::string Colour(uint32_t rgb)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", unsigned(rgb & 0xFF),
        unsigned(rgb >> 8 & 0xFF), unsigned(rgb >> 16 & 0xFF));
    return text;
}

// One panel: its frame, grid, tick labels and a line per program through `values`.
std::string Panel(const std::vector<TSeriesRow>& rows, int programs,
    const std::array<int32_t, engine::MaxPrograms + 1> TSeriesRow::*values,
    const game::TBattle& loaded, const char* label, double top, double bottom, int64_t lastCycle)
{
    // Starting from 1 keeps the axis from having zero height when all values are 0, which would
    // divide by zero in `y`.
    int64_t most = 1;
    for (const TSeriesRow& row : rows)
        for (int k = 1; k <= programs; ++k)
            most = std::max<int64_t>(most, (row.*values)[size_t(k)]);
    const int64_t step = tool::AxisStep(most);
    // Rounds up to a whole number of steps so that the top grid line lies on the frame: a maximum
    // of 130 with a step of 50 gives 150. SVG y grows downwards, so `y` maps 0 to `bottom` and
    // axisTop to `top`.
    const int64_t axisTop = (most + step - 1) / step * step;
    auto y = [&](double value) { return bottom - (bottom - top) * value / double(axisTop); };
    auto x = [&](double cycle) {
        return PlotLeft + (PlotRight - PlotLeft) * cycle / double(lastCycle);
    };

    std::string svg = "<text x=\"" + Number(PlotLeft) + "\" y=\"" + Number(top - 8)
        + "\" font-weight=\"bold\">" + label + "</text>\n";
    for (int64_t tick = 0; tick <= axisTop; tick += step) {
        const std::string at = Number(y(double(tick)));
        svg += "<line x1=\"" + Number(PlotLeft) + "\" y1=\"" + at + "\" x2=\"" + Number(PlotRight)
            + "\" y2=\"" + at + "\" stroke=\"#dddddd\"/>\n";
        svg += "<text x=\"" + Number(PlotLeft - 6) + "\" y=\"" + Number(y(double(tick)) + 4)
            + "\" text-anchor=\"end\">" + std::to_string(tick) + "</text>\n";
    }
    svg += "<rect x=\"" + Number(PlotLeft) + "\" y=\"" + Number(top) + "\" width=\""
        + Number(PlotRight - PlotLeft) + "\" height=\"" + Number(bottom - top)
        + "\" fill=\"none\" stroke=\"#000000\"/>\n";
    for (int k = 1; k <= programs; ++k) {
        // A point in the middle of a flat run adds nothing to the line: it is left out.
        std::string points;
        for (size_t i = 0; i < rows.size(); ++i) {
            const int32_t value = (rows[i].*values)[size_t(k)];
            // The neighbours compared are the recorded rows, not the points written so far. For
            // values 5, 5, 5, 7 the second is dropped and the third stays, so the rise starts at
            // the right cycle. The first and last rows are exempt, which makes the line span the
            // whole battle.
            if (i > 0 && i + 1 < rows.size() && (rows[i - 1].*values)[size_t(k)] == value
                && (rows[i + 1].*values)[size_t(k)] == value)
                continue;
            if (!points.empty())
                points += ' ';
            points += Number(x(double(rows[i].Cycle))) + "," + Number(y(double(value)));
        }
        svg += "<polyline fill=\"none\" stroke=\"" + Colour(loaded.Programs[size_t(k)].Color)
            + "\" stroke-width=\"1.5\" points=\"" + points + "\"/>\n";
    }
    return svg;
}

} // namespace

std::string ChartSvg(
    const TSeriesRecorder& recorder, const game::TBattle& loaded, const std::string& title)
{
    const std::vector<TSeriesRow> rows = recorder.Kept();
    const int programs = recorder.Programs();
    // At least 1, since a recording that holds just the seeded arena ends at cycle 0 and the x
    // scale divides by this.
    const int64_t lastCycle = std::max<int64_t>(1, rows.back().Cycle);

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
        + std::to_string(Width) + "\" height=\"" + std::to_string(Height) + "\" viewBox=\"0 0 "
        + std::to_string(Width) + " " + std::to_string(Height)
        + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<title>" + tool::MarkupText(title) + "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += "<text x=\"" + Number(Width / 2.0)
        + "\" y=\"20\" text-anchor=\"middle\" "
          "font-size=\"14\">"
        + tool::MarkupText(title) + "</text>\n";
    svg += Panel(rows, programs, &TSeriesRow::Machines, loaded, "Machines", 50, 270, lastCycle);
    svg += Panel(
        rows, programs, &TSeriesRow::Generation, loaded, "Deepest generation", 310, 450, lastCycle);

    // The cycle axis, under the lower panel.
    const int64_t step = tool::AxisStep(lastCycle);
    for (int64_t tick = 0; tick <= lastCycle; tick += step) {
        // The same scale as `x` in Panel; the two must change together or the labels drift away
        // from the lines.
        const double at = PlotLeft + (PlotRight - PlotLeft) * double(tick) / double(lastCycle);
        svg += "<text x=\"" + Number(at) + "\" y=\"466\" text-anchor=\"middle\">"
            + std::to_string(tick) + "</text>\n";
    }
    svg += "<text x=\"" + Number((PlotLeft + PlotRight) / 2) + "\" y=\"488\" "
        + "text-anchor=\"middle\">Cycle</text>\n";

    // The legend: one line per program in its colour.
    for (int k = 1; k <= programs; ++k) {
        const double top = 50 + 20 * (k - 1);
        svg += "<rect x=\"" + Number(LegendLeft) + "\" y=\"" + Number(top) + "\" width=\"14\" "
            + "height=\"10\" fill=\"" + Colour(loaded.Programs[size_t(k)].Color) + "\"/>\n";
        svg += "<text x=\"" + Number(LegendLeft + 20) + "\" y=\"" + Number(top + 10) + "\">"
            + std::to_string(k) + " " + tool::MarkupText(recorder.ProgramNames()[size_t(k - 1)])
            + "</text>\n";
    }
    return svg + "</svg>\n";
}

} // namespace ternox::cli
