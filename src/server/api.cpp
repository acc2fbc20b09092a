/*
 * Renders a view of a hill as JSON text: standings, programs, queue, events, settings and errors.
 * Each public function only reads the view it is given and returns one complete object ending in a
 * newline. The helpers return their JSON without that newline, because their results are also
 * nested in larger objects. Keys that do not apply are mostly left out rather than sent as null,
 * so a client has to test for their presence.
 */
#include "api.h"

#include "pages.h"
#include "text.h"

#include <algorithm>

namespace ternox::server {

namespace {

using hill::JsonArray;
using hill::TJsonObject;

// The path is relative to the site root and begins with the hill's name; an empty rest leaves
// "/name/", which HillsJson() uses for the hill itself.
std::string Link(const TView& view, const std::string& rest)
{
    return "/" + view.Name + "/" + rest;
}

const char* KindName(TEvent::TKind kind)
{
    switch (kind) {
    case TEvent::TKind::Entered:
        return "entered";
    case TEvent::TKind::DidNotStay:
        return "did_not_stay";
    case TEvent::TKind::PushedOff:
        return "pushed_off";
    case TEvent::TKind::Replaced:
        return "replaced";
    }
    // A kind without a case above gives an empty string.
    return "";
}

// The pairings of `id` as JSON, from its side; `challenger`: those it fought on arrival,
// else those fought by programs that came after it.
std::string PairingsJson(const TView& view, int64_t id, bool challenger)
{
    std::vector<std::string> out;
    for (const hill::TPairingRow& p : view.Pairings) {
        // Second is the side that arrived later, First the one already there. The flag chooses
        // which side `id` must be on, and the scores below are turned to match: with FirstWins 6
        // and SecondWins 3, the challenger's list shows 3 wins and 6 losses, the other list 6 wins
        // and 3 losses.
        if ((challenger ? p.Second : p.First) != id)
            continue;
        const int64_t other = challenger ? p.First : p.Second;
        // The opponent may not be found in the view; its number is still given, with an empty name
        // and on_hill false.
        const hill::TProgramRow* row = view.Program(other);
        out.push_back(TJsonObject()
                          .Number("pairing", p.Id)
                          .Number("against", other)
                          .Text("name", row ? hill::ShownName(row->Text) : "")
                          .Bool("on_hill", row && row->OnHill)
                          .Number("wins", challenger ? p.Score.SecondWins : p.Score.FirstWins)
                          .Number("draws", p.Score.Draws)
                          .Number("losses", challenger ? p.Score.FirstWins : p.Score.SecondWins)
                          .Number("rounds", p.Rounds)
                          .Number("seed", p.Seed)
                          .Number("max_cycles", p.MaxCycles)
                          .Text("watch", Link(view, "watch/" + std::to_string(p.Id) + "/1"))
                          .Close());
    }
    return JsonArray(out);
}

// The keys after the link depend on the entry's state: a queued one has its position, a refused
// one its message, a done one its program. `full` adds the pairings of a done entry, which the
// queue listing leaves out to stay short.
std::string EntryObject(const TView& view, const hill::TQueueRow& entry, bool full)
{
    TJsonObject object;
    object.Number("entry", entry.Id)
        .Text("name", hill::ShownName(entry.Text))
        .Text("author", entry.Author)
        .Text("submitted", entry.Submitted)
        .Text("state", entry.State)
        .Text("link", Link(view, "queue/" + std::to_string(entry.Id)));
    if (entry.State == "queued")
        object.Number("position", view.Position(entry.Id))
            .Bool("fighting", view.Fighting == entry.Id);
    // Zero means the entry replaces nothing, and the key is then absent.
    if (entry.Replaces)
        object.Number("replaces", entry.Replaces);
    if (entry.State == "refused")
        object.Text("message", entry.Message);
    if (entry.State == "done") {
        object.Number("program", entry.Program);
        // If the view does not have the program, the entry still gives its number but says nothing
        // of how the arrival went.
        if (const hill::TProgramRow* program = view.Program(entry.Program)) {
            // LeftIn equal to the program's own number means it went out in its own arrival:
            // program 7 with LeftIn 7 did not enter, while with LeftIn 9 it entered and left
            // later.
            object.Bool("entered", program->LeftIn != program->Id)
                .Number("arrival_rank", program->ArrivalRank)
                .Number("arrival_residents", program->ArrivalResidents);
            if (full)
                object.Json("results", PairingsJson(view, program->Id, true));
        }
    }
    return object.Close();
}

} // namespace

std::string HillsJson(const std::vector<std::shared_ptr<const TView>>& hills)
{
    std::vector<std::string> out;
    for (const auto& view : hills)
        out.push_back(TJsonObject()
                          .Text("hill", view->Name)
                          .Text("link", Link(*view, ""))
                          .Text("api", "/api/" + view->Name + "/standings")
                          .Number("residents", view->Standings.size())
                          .Number("size", view->Settings.Size)
                          .Number("waiting", view->Waiting())
                          .Close());
    return TJsonObject().Json("hills", JsonArray(out)).Close() + "\n";
}

std::string StandingsJson(const TView& view)
{
    std::vector<std::string> programs;
    for (const hill::TStanding& s : view.Standings)
        programs.push_back(TJsonObject()
                               .Number("rank", s.Rank)
                               .Number("number", s.Program.Id)
                               .Bytes("hash", s.Program.Hash)
                               .Text("name", hill::ShownName(s.Program.Text))
                               .Text("author", view.AuthorOf(s.Program.Id))
                               .Number("score", s.Record.Score())
                               .Number("wins", s.Record.Wins)
                               .Number("draws", s.Record.Draws)
                               .Number("losses", s.Record.Losses)
                               .Number("age", s.Program.Age)
                               .Bytes("added", s.Program.Added)
                               .Text("link", Link(view, "programs/" + std::to_string(s.Program.Id)))
                               .Close());
    return TJsonObject()
               .Text("hill", view.Name)
               .Number("size", view.Settings.Size)
               .Number("rounds", view.Settings.Rounds)
               .Number("max_cycles", view.Settings.MaxCycles)
               .Number("seed", view.Settings.Seed)
               .Number("waiting", view.Waiting())
               .Json("programs", JsonArray(programs))
               .Close()
        + "\n";
}

// Unlike a standings row, this also serves programs that are no longer on the hill, so everything
// about leaving and rank is conditional.
std::string ProgramJson(const TView& view, const hill::TProgramRow& program)
{
    TJsonObject object;
    object.Number("number", program.Id)
        .Text("name", hill::ShownName(program.Text))
        .Text("author", view.AuthorOf(program.Id))
        .Bytes("hash", program.Hash)
        .Text("file", hill::ShownText(program.FileName))
        .Bytes("added", program.Added)
        .Bool("on_hill", program.OnHill)
        .Number("age", program.Age)
        .Number("arrival_rank", program.ArrivalRank)
        .Number("arrival_residents", program.ArrivalResidents)
        .Bool("entered", program.LeftIn != program.Id);
    // Zero means the program has not left, and its own number means it never stayed, which
    // "entered" already tells; only a departure caused by another program is named here.
    if (program.LeftIn && program.LeftIn != program.Id) {
        // The newcomer's queue entry tells the two causes apart. If program 5 has LeftIn 9, the
        // key is "replaced_by" when the entry of 9 names 5 as the one it replaces, and
        // "pushed_off_by" when it names another or no entry is found.
        const hill::TQueueRow* by = view.EntryOf(program.LeftIn);
        object.Number(
            by && by->Replaces == program.Id ? "replaced_by" : "pushed_off_by", program.LeftIn);
    }
    // Rank and score come from the standings, so a program not listed there has neither key.
    for (const hill::TStanding& s : view.Standings)
        if (s.Program.Id == program.Id)
            object.Number("rank", s.Rank).Number("score", s.Record.Score());
    // The two lists split the program's pairings by side: those it fought on arrival, and those
    // later arrivals fought against it.
    object.Json("challenge", PairingsJson(view, program.Id, true))
        .Json("challengers", PairingsJson(view, program.Id, false))
        .Text("text", ShownLines(program.Text));
    // The source is optional, and without it the key is absent.
    if (program.Source)
        object.Text("source", ShownLines(*program.Source));
    return object.Close() + "\n";
}

std::string QueueJson(const TView& view)
{
    std::vector<std::string> waiting, recent;
    // Every state other than "queued" counts as recent, so refused and done entries share that
    // list.
    for (const hill::TQueueRow& entry : view.Queue)
        (entry.State == "queued" ? waiting : recent).push_back(EntryObject(view, entry, false));
    // The last 20 are kept in queue order: of 25 entries the first 5 are dropped. Waiting entries
    // are not limited.
    if (recent.size() > 20)
        recent.erase(recent.begin(), recent.end() - 20);
    return TJsonObject()
               .Json("waiting", JsonArray(waiting))
               .Json("recent", JsonArray(recent))
               .Close()
        + "\n";
}

std::string EntryJson(const TView& view, const hill::TQueueRow& entry)
{
    return EntryObject(view, entry, true) + "\n";
}

std::string EventsJson(const TView& view)
{
    std::vector<std::string> events;
    for (const TEvent& event : view.Events) {
        TJsonObject object;
        object.Text("time", event.Time)
            .Text("kind", KindName(event.Kind))
            .Number("program", event.Program)
            .Text("name", ProgramLabel(view, event.Program));
        // An event with another program behind it names that program; By is zero otherwise, and
        // the rank and the number of residents are given instead.
        if (event.By)
            object.Number("by", event.By);
        else
            object.Number("rank", event.Rank).Number("residents", event.Residents);
        events.push_back(object.Text("text", EventText(view, event)).Close());
    }
    return TJsonObject().Json("events", JsonArray(events)).Close() + "\n";
}

std::string SettingsJson(const TView& view)
{
    const hill::TSettings& s = view.Settings;
    // The seed rule is sent as a sentence so that a client can work out a round's seed itself:
    // round 1 uses P and round 3 uses P + 2.
    return TJsonObject()
               .Text("hill", view.Name)
               .Number("size", s.Size)
               .Number("rounds", s.Rounds)
               .Number("max_cycles", s.MaxCycles)
               .Number("seed", s.Seed)
               .Text("seed_rule",
                   "round r of a pairing: P + r - 1, P the first 8 bytes (big-endian) of "
                   "SHA-256(\"SEED RESIDENT_HASH NEWCOMER_HASH\")")
               .Bytes("created", s.Created)
               .Close()
        + "\n";
}

std::string ErrorJson(
    int status, const std::string& message, const std::vector<std::string>& diagnostics)
{
    std::vector<std::string> lines;
    for (const std::string& line : diagnostics) {
        std::string quoted;
        // JsonArray() joins finished JSON values, so each plain line must first become a JSON
        // string.
        tool::AppendJsonText(quoted, line);
        lines.push_back(quoted);
    }
    TJsonObject object;
    object.Text("error", message).Number("status", status);
    // Without diagnostics the key is left out, not sent as an empty array.
    if (!diagnostics.empty())
        object.Json("diagnostics", JsonArray(lines));
    return object.Close() + "\n";
}

} // namespace ternox::server
