/*
 * Builds a hill's standing as one HTML string: a heading, a ranking table, a grid of pairing
 * scores and an SVG bar chart. HillPage appends the parts in reading order, and the grid and the
 * chart both read one map of scores, filled from the pairings in both directions. Ranks and row
 * order are taken from the standings as given, so the caller has to sort them first. Colours stay
 * numbers with red in the low byte until CssColour turns them into text. Program names, the title
 * and each program's Added text pass through MarkupText before they enter the markup.
 */
#include "page.h"

#include "engine/program.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

namespace ternox::hill {

namespace {

// A share of the most a pairing could score, 0 (all lost) to 1 (all won), as a colour from
// red through pale yellow to green.
std::string ScoreColour(double share)
{
    struct TStop {
        double At;
        int Red, Green, Blue;
    };
    // The stops must stay in rising order of At, with no two equal, since the mix below divides by
    // the distance between neighbours.
    static constexpr TStop Stops[]
        = { { 0.0, 214, 69, 65 }, { 0.5, 247, 236, 170 }, { 1.0, 58, 165, 92 } };
    // A share outside 0 to 1 would push a channel past its end stops and spill into the
    // neighbouring byte, so it is clamped first.
    share = std::clamp(share, 0.0, 1.0);
    const TStop& low = share <= 0.5 ? Stops[0] : Stops[1];
    const TStop& high = share <= 0.5 ? Stops[1] : Stops[2];
    // The position between the two stops, 0 to 1. A share of exactly 0.5 uses the lower pair with
    // t = 1 and so gives the middle stop itself.
    const double t = (share - low.At) / (high.At - low.At);
    // Adding 0.5 before the cut to an integer rounds to the nearest level. A share of 0.25 has t =
    // 0.5, so red is 214 + 16.5 + 0.5 = 231, green 153 and blue 118: #e79976.
    auto mix = [&](int a, int b) { return uint32_t(a + (b - a) * t + 0.5); };
    return CssColour(
        mix(low.Red, high.Red) | mix(low.Green, high.Green) << 8 | mix(low.Blue, high.Blue) << 16);
}

// The result is already escaped markup, so callers insert it as it is, in HTML and in SVG text
// alike; escaping it again would show the entities.
std::string Label(const TProgramRow& program)
{
    return std::string("#") + std::to_string(program.Id) + " "
        + MarkupText(ShownName(program.Text));
}

// The class names here are the ones HillPage and ProgramSwatch write into the markup, so a renamed
// class has to change in both places.
constexpr const char* Style = R"css(
body { font: 15px/1.4 "Liberation Sans", Arial, sans-serif; margin: 24px; color: #222; background: #fafaf7; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 24px 0 8px; }
p.about { margin: 0; color: #555; }
table { border-collapse: collapse; }
th, td { padding: 3px 8px; border-bottom: 1px solid #ddd; }
th { text-align: left; background: #eeeee8; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
.swatch { display: inline-block; width: 14px; height: 14px; border: 1px solid #555; vertical-align: middle; }
table.pairings td { text-align: center; min-width: 44px; border: 1px solid #fff; font-variant-numeric: tabular-nums; }
table.pairings td.self { background: #ddd; }
table.pairings tr:first-child th { text-align: center; vertical-align: bottom; font-weight: normal; }
table.pairings span.name { display: inline-block; max-width: 6em; overflow-wrap: anywhere; font-size: 13px; }
.legend span { display: inline-block; padding: 1px 8px; margin-right: 4px; }
)css";

} // namespace

uint32_t ProgramColour(int64_t number)
{
    // The palette is indexed by the number itself, so its entry 0 is not used here. A number below
    // 1 also takes the computed path, where the unsigned conversion keeps the arithmetic defined.
    if (number >= 1 && number <= engine::MaxPrograms)
        return engine::DefaultPalette[size_t(number)];
    // Past the palette, the bits of the number are dealt round the three channels, lowest
    // first, each into its channel's highest bit still free: six bits a channel, 64 levels
    // from 221 down to 32 in steps of 3. Numbers close together then differ by half the
    // range in some channel, and no two numbers below 2^18 past the palette share a colour;
    // none is a palette colour, as those are not all on the steps.
    const uint64_t n = uint64_t(number - engine::MaxPrograms) % (uint64_t(1) << 18);
    // Each level ends up between 0 and 63. The first number past the palette has n = 1: bit 0 sets
    // red's level to 32, so red is 221 - 96 = 125 while green and blue stay at 221, which is
    // #7ddddd.
    std::array<uint32_t, 3> level {};
    for (int bit = 0; bit < 18; ++bit)
        if (n >> bit & 1)
            level[size_t(bit % 3)] |= 1u << (5 - bit / 3);
    return (221 - 3 * level[0]) | (221 - 3 * level[1]) << 8 | (221 - 3 * level[2]) << 16;
}

std::string CssColour(uint32_t rgb)
{
    // Exactly enough for the hash sign, six digits and the closing zero; the masks keep each
    // channel to two digits, and a set top byte is ignored.
    char text[8];
    std::snprintf(
        text, sizeof text, "#%02x%02x%02x", rgb & 0xff, (rgb >> 8) & 0xff, (rgb >> 16) & 0xff);
    return text;
}

// The span is empty and gets its size only from the .swatch rule, so a page without that rule
// shows nothing.
std::string ProgramSwatch(int64_t number)
{
    return "<span class=\"swatch\" style=\"background:" + CssColour(ProgramColour(number))
        + "\"></span>";
}

std::string HillPage(const TSettings& settings, const std::vector<TStanding>& standings,
    const std::vector<TPairingRow>& pairings, const std::string& title)
{
    std::string page
        = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
        + MarkupText(title) + "</title>\n<style>" + Style + "</style>\n</head>\n<body>\n";
    page += "<h1>Hill " + MarkupText(title) + "</h1>\n<p class=\"about\">"
        + std::to_string(standings.size()) + " of " + std::to_string(settings.Size) + " programs, "
        + std::to_string(settings.Rounds) + " rounds a pairing, at most "
        + std::to_string(settings.MaxCycles) + " cycles, seed " + std::to_string(settings.Seed)
        + "</p>\n";

    // 1. The ranking.
    page += "<h2>Ranking</h2>\n<table class=\"ranking\">\n<tr><th>Rank</th><th>#</th><th></th>"
            "<th>Program</th><th>Score</th><th>Wins</th><th>Draws</th><th>Losses</th>"
            "<th>Score %</th><th>Age</th><th>Added</th></tr>\n";
    for (const TStanding& s : standings) {
        // A win counts 3 and a draw 1, so the most a record can score is 3 for each battle. Two
        // wins, a draw and a loss give 7 of 12, shown as 58.3; a program without battles gets 0
        // instead of a division by zero.
        const uint64_t battles = s.Record.Wins + s.Record.Draws + s.Record.Losses;
        const double perCent
            = battles ? 100.0 * double(s.Record.Score()) / double(3 * battles) : 0.0;
        auto number
            = [](const std::string& text) { return "<td class=\"number\">" + text + "</td>"; };
        page += "<tr>" + number(std::to_string(s.Rank)) + number(std::to_string(s.Program.Id))
            + "<td>" + ProgramSwatch(s.Program.Id) + "</td><td>"
            + MarkupText(ShownName(s.Program.Text)) + "</td>"
            + number(std::to_string(s.Record.Score())) + number(std::to_string(s.Record.Wins))
            + number(std::to_string(s.Record.Draws)) + number(std::to_string(s.Record.Losses))
            + number(Fixed(perCent)) + number(std::to_string(s.Program.Age)) + "<td>"
            + MarkupText(s.Program.Added) + "</td></tr>\n";
    }
    page += "</table>\n";
    // The page must end here when the hill is empty: the chart below dereferences the program with
    // the highest number, and there would be none.
    if (standings.empty()) {
        page += "<p>No program on the hill yet.</p>\n</body>\n</html>\n";
        return page;
    }

    // 2. Every pairing between residents: the row program's score as a share of the most.
    std::map<std::pair<int64_t, int64_t>, TPairingScore> scores; // (row, column)
    for (const TPairingRow& p : pairings) {
        // Each pairing is stored twice, the second time with the wins swapped, so a lookup by
        // (row, column) always has the row's wins in FirstWins, whichever program was in slot 1. A
        // pair that occurs twice keeps the later score.
        scores[{ p.First, p.Second }] = p.Score;
        scores[{ p.Second, p.First }] = { p.Score.SecondWins, p.Score.FirstWins, p.Score.Draws };
    }
    // The legend takes its colours from ScoreColour too, so it follows a change of the stops by
    // itself.
    page += "<h2>Pairings</h2>\n<p class=\"legend\">The row's score against the column, as a per "
            "cent of the most it could be: <span style=\"background:"
        + ScoreColour(0) + "\">lost all</span><span style=\"background:" + ScoreColour(0.5)
        + "\">even</span><span style=\"background:" + ScoreColour(1)
        + "\">won all</span></p>\n<table class=\"pairings\">\n<tr><th></th>";
    for (const TStanding& column : standings)
        page += "<th>" + ProgramSwatch(column.Program.Id) + " #" + std::to_string(column.Program.Id)
            + "<br><span class=\"name\">" + MarkupText(ShownName(column.Program.Text))
            + "</span></th>";
    page += "</tr>\n";
    for (const TStanding& row : standings) {
        page += "<tr><th>" + ProgramSwatch(row.Program.Id) + " " + Label(row.Program) + "</th>";
        for (const TStanding& column : standings) {
            const auto found = scores.find({ row.Program.Id, column.Program.Id });
            // A pairing without a recorded score is left blank like the diagonal, which keeps the
            // columns aligned.
            if (row.Program.Id == column.Program.Id || found == scores.end()) {
                page += "<td class=\"self\"></td>";
                continue;
            }
            const TPairingScore& s = found->second;
            const uint64_t battles = s.FirstWins + s.SecondWins + s.Draws;
            // The same 3 and 1 points as in the ranking, here within one pairing. With no battles
            // the share is 0.5, the neutral middle colour, rather than a loss.
            const double share
                = battles ? double(3 * s.FirstWins + s.Draws) / double(3 * battles) : 0.5;
            page += "<td style=\"background:" + ScoreColour(share) + "\" title=\""
                + std::to_string(s.FirstWins) + " won, " + std::to_string(s.Draws) + " drawn, "
                + std::to_string(s.SecondWins) + " lost\">" + Fixed(100 * share) + "</td>";
        }
        page += "</tr>\n";
    }
    page += "</table>\n";

    // 3. The newest program against each of the others: wins, draws and losses as bars.
    const TStanding& newest = *std::max_element(standings.begin(), standings.end(),
        [](const TStanding& a, const TStanding& b) { return a.Program.Id < b.Program.Id; });
    // The pointers refer into standings, which is not changed while the chart is drawn. The scores
    // are seen from the newest program's side, as it is the first half of the key.
    std::vector<std::pair<const TStanding*, TPairingScore>> bars;
    for (const TStanding& other : standings) {
        const auto found = scores.find({ newest.Program.Id, other.Program.Id });
        if (other.Program.Id != newest.Program.Id && found != scores.end())
            bars.emplace_back(&other, found->second);
    }
    page += "<h2>Newest: " + ProgramSwatch(newest.Program.Id) + " " + Label(newest.Program)
        + ", rank " + std::to_string(newest.Rank) + "</h2>\n";
    const int rowHeight = 22, labelWidth = 150, barWidth = 360;
    // One row for each bar and 30 more for the legend line: three bars give 3 * 22 + 30 = 96, with
    // the legend's baseline at 84.
    const int height = int(bars.size()) * rowHeight + 30;
    page += "<svg width=\"" + std::to_string(labelWidth + barWidth + 20) + "\" height=\""
        + std::to_string(height)
        + "\" font-size=\"13\" font-family=\"Liberation Sans, Arial, sans-serif\">\n";
    for (size_t i = 0; i < bars.size(); ++i) {
        const auto& [other, s] = bars[i];
        // At least 1, so that a pairing without battles draws no segments instead of dividing by
        // zero.
        const double battles = double(std::max<uint64_t>(1, s.FirstWins + s.SecondWins + s.Draws));
        const int y = int(i) * rowHeight;
        page += "<text x=\"" + std::to_string(labelWidth - 6) + "\" y=\"" + std::to_string(y + 15)
            + "\" text-anchor=\"end\">" + Label(other->Program) + "</text>\n";
        // The segments are laid end to end from the label's edge: with 10 wins of 40 battles the
        // first is 360 * 10 / 40 = 90 wide and the next starts at 240. The position is kept as a
        // fraction and rounded only when written, so rounding does not add up along the bar.
        double x = labelWidth;
        const std::pair<uint64_t, std::string> parts[] = { { s.FirstWins, ScoreColour(1) },
            { s.Draws, ScoreColour(0.5) }, { s.SecondWins, ScoreColour(0) } };
        for (const auto& [count, colour] : parts) {
            const double width = barWidth * double(count) / battles;
            // An empty segment is not written, and its width of 0 leaves the position where it
            // was.
            if (count > 0)
                page += "<rect x=\"" + Fixed(x) + "\" y=\"" + std::to_string(y + 3) + "\" width=\""
                    + Fixed(width) + "\" height=\"" + std::to_string(rowHeight - 6) + "\" fill=\""
                    + colour + "\"><title>" + std::to_string(count) + "</title></rect>\n";
            x += width;
        }
    }
    const int legendY = int(bars.size()) * rowHeight + 18;
    page += "<text x=\"" + std::to_string(labelWidth) + "\" y=\"" + std::to_string(legendY)
        + "\">won, drawn and lost of " + std::to_string(settings.Rounds)
        + " rounds against each</text>\n</svg>\n";
    page += "</body>\n</html>\n";
    return page;
}

} // namespace ternox::hill
