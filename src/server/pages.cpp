/*
 * Builds the site's HTML pages and an Atom feed as strings from a const TView, with no input or
 * output of its own. A page function puts together a body from the small helpers and hands it to
 * Layout, which adds the head, the style and the hill's links; EventsFeed writes its XML without
 * Layout. Helpers return one of two kinds of text: ProgramLabel and EventText give plain text that
 * the caller must pass through MarkupText, while links, times, tables and ArrivalText are finished
 * markup that would show its tags if escaped again.
 */
#include "pages.h"

#include "hill/page.h"

#include <map>

namespace ternox::server {

namespace {

using hill::MarkupText;
using hill::ProgramSwatch;

// Puts `text` in the cell as it stands, without escaping, so it is meant for figures such as "3 of
// 20" and not for names.
std::string Number(const std::string& text)
{
    return "<td class=\"number\">" + text + "</td>";
}

std::string Number(uint64_t value)
{
    return Number(std::to_string(value));
}

// A win is worth 3, so the most that n battles can give is 3n: 50 wins, 20 draws and 30 losses
// score 170 of 300, about 56.7 per cent. A program with no battles gets 0 instead of a division by
// zero.
std::string PerCent(const hill::TRecord& record)
{
    const uint64_t battles = record.Wins + record.Draws + record.Losses;
    return hill::Fixed(battles ? 100.0 * double(record.Score()) / double(3 * battles) : 0.0);
}

// With no `rest` this is the hill's own page, with its closing slash. The name goes into the path
// as it stands, so it must already be fit for a URL and an attribute.
std::string HillLink(const TView& view, const std::string& rest = {})
{
    return "/" + view.Name + "/" + rest;
}

// The label holds a name taken from the program's own text, so it is escaped here; the result is
// markup, ready to be put in a page.
std::string ProgramLink(const TView& view, int64_t id)
{
    return "<a href=\"" + HillLink(view, "programs/" + std::to_string(id)) + "\">"
        + MarkupText(ProgramLabel(view, id)) + "</a>";
}

std::string When(const std::string& iso)
{
    // 2026-12-16T17:12:11Z as 2026-12-16 17:12:11 UTC, in a <time> a browser can read.
    std::string shown = iso;
    // Only text of exactly this shape is cut up; the 8 characters from 11 on are the time, which
    // leaves out the Z. Other text is shown unchanged.
    if (shown.size() == 20 && shown[10] == 'T')
        shown = shown.substr(0, 10) + " " + shown.substr(11, 8) + " UTC";
    return "<time datetime=\"" + MarkupText(iso) + "\">" + MarkupText(shown) + "</time>";
}

// The class names are shared with the code below: c, l, d, o, r and n are the kinds HighlightLine
// gives its spans, and the state- classes end in the State of a queue entry, which QueuePage
// appends as it is. A new state or kind needs its rule here to get a colour.
constexpr const char* Style = R"css(
body { font: 15px/1.4 "Liberation Sans", Arial, sans-serif; margin: 0; color: #222; background: #fafaf7; }
header { background: #2b2b33; color: #eee; padding: 10px 24px; display: flex; gap: 18px; align-items: baseline; flex-wrap: wrap; }
header a { color: #f0e6b0; text-decoration: none; }
header a:hover { text-decoration: underline; }
header .site { font-weight: bold; color: #fff; margin-right: 12px; }
main { margin: 20px 24px 40px; max-width: 1100px; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 24px 0 8px; }
p.about { margin: 0 0 8px; color: #555; }
table { border-collapse: collapse; }
th, td { padding: 3px 8px; border-bottom: 1px solid #ddd; }
th { text-align: left; background: #eeeee8; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
a { color: #1d5fa8; }
.swatch { display: inline-block; width: 14px; height: 14px; border: 1px solid #555; vertical-align: middle; margin-right: 4px; }
.refusal { background: #fbe3e1; border: 1px solid #d64541; padding: 8px 12px; }
.accepted { background: #e2f3e7; border: 1px solid #3aa55c; padding: 8px 12px; }
pre { background: #fff; border: 1px solid #ddd; padding: 8px 12px; overflow-x: auto; font: 13px/1.35 "Liberation Mono", monospace; }
pre.diagnostics { background: #fff7f6; }
.src .c { color: #6a737d; font-style: italic; } .src .l { color: #8a3ab9; font-weight: bold; }
.src .d { color: #b05a00; } .src .o { color: #0b57a5; font-weight: bold; }
.src .r { color: #1a7f37; } .src .n { color: #a0420a; }
form.submit label { display: block; margin: 10px 0 4px; font-weight: bold; }
form.submit textarea { width: 100%; max-width: 760px; height: 260px; font: 13px/1.35 "Liberation Mono", monospace; }
form.submit input[type=text], form.submit input[type=password] { width: 320px; }
button, input[type=submit] { font: inherit; padding: 4px 14px; }
.state-queued { color: #8a6d00; } .state-done { color: #1a7f37; } .state-refused { color: #b3261e; }
)css";

// A source's line as highlighted text: comments, labels, directives, operations, registers
// and numbers, each escaped.
std::string HighlightLine(const std::string& line)
{
    // The line is cut from left to right into pieces: "loop: mov #1, -5 ; go" gives the label
    // "loop:", the operation "mov", the register "#1", a plain comma, the number "-5" and the
    // comment "; go", with the spaces copied between them. Operations are matched exactly, so a
    // name in capitals stays plain.
    static const char* const Operations[]
        = { "mov", "trn", "jmp", "set", "cmp", "kll", "add", "scn", "crt" };
    std::string out;
    size_t i = 0;
    // `to` is one past the last character. The piece is cut from the raw line and escaped
    // afterwards, so the positions stay those of `line` and an escaped character is not split
    // between two spans.
    auto span = [&](const char* kind, size_t from, size_t to) {
        out += std::string("<span class=\"") + kind + "\">"
            + MarkupText(line.substr(from, to - from)) + "</span>";
    };
    // The cast matters: a char may be negative for a byte above 127, and std::isalnum is undefined
    // for such a value. The dot counts as a word character so that a directive is read in one
    // piece.
    auto isWord = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
    };
    while (i < line.size()) {
        const char c = line[i];
        // A comment takes the rest of the line, whatever it holds, so nothing after the ';' is
        // looked at.
        if (c == ';') {
            span("c", i, line.size());
            break;
        }
        // The '#' or sign takes the word characters after it along, so "-5" is one number. This
        // test must come before the one for words, since a digit is a word character too and would
        // otherwise be read as plain text.
        if (c == '#' || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+') {
            size_t j = i + 1;
            while (j < line.size() && isWord(line[j]))
                ++j;
            span(c == '#' ? "r" : "n", i, j);
            i = j;
            continue;
        }
        if (isWord(c)) {
            size_t j = i;
            while (j < line.size() && isWord(line[j]))
                ++j;
            const std::string word = line.substr(i, j - i);
            bool operation = false;
            for (const char* name : Operations)
                operation = operation || word == name;
            // The label test comes first, so a word followed at once by ':' is a label even when
            // it is spelled like an operation or begins with a dot. ++j takes the colon into the
            // span and past the next step of the loop.
            if (j < line.size() && line[j] == ':')
                span("l", i, ++j);
            else if (word[0] == '.')
                span("d", i, j);
            else if (operation)
                span("o", i, j);
            else
                out += MarkupText(word);
            i = j;
            continue;
        }
        // Spaces, commas and other marks land here and go out one at a time; moving on by one is
        // what lets the loop end on a character no other branch takes.
        out += MarkupText(std::string(1, c));
        ++i;
    }
    return out;
}

std::string Highlighted(const std::string& text)
{
    std::string out = "<pre class=\"src\">";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text; `start` then becomes size + 1
        // and the loop ends. A text that does end in a newline gets no extra empty line, as
        // `start` is then equal to the size.
        if (end == std::string::npos)
            end = text.size();
        // Lines ending in CR LF lose the CR as well, so it does not reach the highlighter as a
        // character of the line.
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // ShownText gets the raw line, before the highlighting adds tags that it would otherwise
        // take for part of the source.
        out += HighlightLine(hill::ShownText(line)) + "\n";
        start = end + 1;
    }
    return out + "</pre>";
}

std::string StateText(const TView& view, const hill::TQueueRow& entry)
{
    // Gives, for instance, "fighting, 1 of 3": the entry's place in the queue and the number
    // waiting, both asked of the same view so that they agree.
    if (entry.State == "queued")
        return (view.Fighting == entry.Id ? "fighting, " : "waiting, ")
            + std::to_string(view.Position(entry.Id)) + " of " + std::to_string(view.Waiting());
    if (entry.State == "done")
        return "fought";
    // What is neither queued nor done is told as refused, so a new state would need a branch of
    // its own above.
    return "refused";
}

// The pairings of `id`, from its side: the other, its wins, draws and losses.
struct TSidePairing {
    // Points into the view's Pairings and owns nothing: the view must outlive it. ResultsTable
    // follows it without a test, so it has to be set.
    const hill::TPairingRow* Pairing = nullptr;
    int64_t Other = 0;
    hill::TRecord Record;
    bool Challenger = false; // it came after the other, and fought it on arrival
};

std::vector<TSidePairing> PairingsOf(const TView& view, int64_t id)
{
    // The newcomer of a pairing is its Second and the resident its First, so the score is turned
    // round for the newcomer. With First 4, Second 9, FirstWins 60 and SecondWins 30, program 9
    // gets 30 wins and 60 losses as the challenger, and program 4 gets 60 wins and 30 losses. The
    // order of the view's pairings is kept.
    std::vector<TSidePairing> out;
    for (const hill::TPairingRow& p : view.Pairings) {
        if (p.First != id && p.Second != id)
            continue;
        TSidePairing side;
        side.Pairing = &p;
        side.Challenger = p.Second == id;
        side.Other = side.Challenger ? p.First : p.Second;
        side.Record.Wins = side.Challenger ? p.Score.SecondWins : p.Score.FirstWins;
        side.Record.Losses = side.Challenger ? p.Score.FirstWins : p.Score.SecondWins;
        side.Record.Draws = p.Score.Draws;
        out.push_back(side);
    }
    return out;
}

std::string WatchLinks(const TView& view, const hill::TPairingRow& pairing)
{
    std::string out;
    // At most five rounds get a link each, and a form reaches the others: a pairing of 3 rounds
    // has three links and no form, one of 100 has five links and a field from 1 to 100.
    const uint64_t shown = std::min<uint64_t>(pairing.Rounds, 5);
    const std::string base = HillLink(view, "watch/" + std::to_string(pairing.Id) + "/");
    for (uint64_t r = 1; r <= shown; ++r)
        out += "<a href=\"" + base + std::to_string(r) + "\">watch round " + std::to_string(r)
            + "</a> ";
    // The field starts at 6, the first round without a link, which exists because this branch
    // needs more than 5 rounds; a change of the 5 above must change it too. The form asks for
    // watch/ID?round=N, where the links ask for watch/ID/N.
    if (pairing.Rounds > shown)
        out += "<form class=\"round\" method=\"get\" action=\""
            + HillLink(view, "watch/" + std::to_string(pairing.Id))
            + "\" style=\"display:inline\"><input type=\"number\" name=\"round\" min=\"1\" max=\""
            + std::to_string(pairing.Rounds)
            + "\" value=\"6\" style=\"width:5em\"> <input "
              "type=\"submit\" value=\"watch\"></form>";
    return out;
}

std::string ResultsTable(const TView& view, const std::vector<TSidePairing>& sides)
{
    std::string out = "<table class=\"results\">\n<tr><th>Against</th><th>On the hill</th>"
                      "<th>Wins</th><th>Draws</th><th>Losses</th><th>Score %</th>"
                      "<th>Rounds</th></tr>\n";
    for (const TSidePairing& side : sides) {
        // Null when the view has no such program: the row is still written, with "no" in the
        // second column and the "?" that ProgramLabel gives for the name.
        const hill::TProgramRow* other = view.Program(side.Other);
        out += "<tr><td>" + ProgramSwatch(side.Other) + ProgramLink(view, side.Other) + "</td><td>"
            + (other && other->OnHill ? "yes" : "no") + "</td>" + Number(side.Record.Wins)
            + Number(side.Record.Draws) + Number(side.Record.Losses) + Number(PerCent(side.Record))
            + "<td>" + WatchLinks(view, *side.Pairing) + "</td></tr>\n";
    }
    return out + "</table>\n";
}

// Returns markup that begins with a verb, without a closing full stop, so that the callers can put
// "It" before it and end the sentence themselves.
std::string ArrivalText(const TView& view, const hill::TProgramRow& program)
{
    std::string text = "came " + When(program.Added) + " and ranked "
        + std::to_string(program.ArrivalRank) + " of " + std::to_string(program.ArrivalResidents);
    // LeftIn names the program whose arrival made this one leave. When that is the program itself,
    // it fell in its own challenge, and the rest of the text, on entering and leaving, does not
    // apply.
    if (program.LeftIn == program.Id)
        return text + ": it did not stay on the hill (it was the lowest of a full hill)";
    text += ": it entered the hill";
    if (!program.OnHill) {
        // The newcomer's queue entry tells the two ways of leaving apart: it replaced this program
        // if it asked to, and otherwise pushed it off. A newcomer without an entry counts as
        // having pushed it off.
        const hill::TQueueRow* by = view.EntryOf(program.LeftIn);
        text += std::string("; ") + (by && by->Replaces == program.Id ? "replaced" : "pushed off")
            + " by " + ProgramLink(view, program.LeftIn);
    }
    return text;
}

} // namespace

// Plain text, not markup: the name comes from the program and the caller must escape the label. An
// id the view does not know still gets a label, such as "#12 ?".
std::string ProgramLabel(const TView& view, int64_t id)
{
    const hill::TProgramRow* program = view.Program(id);
    return "#" + std::to_string(id) + " " + (program ? hill::ShownName(program->Text) : "?");
}

// Plain text, since QueuePage puts it in HTML and EventsFeed in XML, and both escape it
// themselves. A program with no author gets no "by", and the program that caused a departure is
// named by its label alone.
std::string EventText(const TView& view, const TEvent& event)
{
    const std::string label = ProgramLabel(view, event.Program);
    const std::string author = view.AuthorOf(event.Program);
    const std::string by = author.empty() ? "" : " by " + author;
    switch (event.Kind) {
    case TEvent::TKind::Entered:
        return label + by + " entered at rank " + std::to_string(event.Rank) + " of "
            + std::to_string(event.Residents);
    case TEvent::TKind::DidNotStay:
        return label + by + " came, ranked " + std::to_string(event.Rank) + " of "
            + std::to_string(event.Residents) + ", and did not stay";
    case TEvent::TKind::PushedOff:
        return label + " was pushed off by " + ProgramLabel(view, event.By);
    case TEvent::TKind::Replaced:
        return label + " was replaced by " + ProgramLabel(view, event.By);
    }
    // Reached only by a value outside the four kinds. The switch has no default, so a compiler can
    // warn when a new kind is not handled.
    return label;
}

// Escapes `title` and the hill's name where it is shown, but puts `body` and `head` in as they
// are: text from users must be escaped before it gets here. `head` takes additions such as the
// refresh tags of EntryPage and AcceptedPage.
std::string Layout(const std::string& title, const std::string& hillName, const std::string& body,
    const std::string& head)
{
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width\">\n<title>"
        + MarkupText(title) + "</title>\n<style>" + Style + "</style>\n" + head
        + "</head>\n<body>\n";
    page += "<header><a class=\"site\" href=\"/\">Тернокс hills</a>";
    // An empty name means a page that belongs to no hill, such as the index or an error, and
    // leaves only the link to the site's start.
    if (!hillName.empty()) {
        const std::string base = "/" + hillName + "/";
        page += "<a href=\"" + base + "\">" + MarkupText(hillName) + ": standings</a><a href=\""
            + base + "queue\">queue and events</a><a href=\"" + base
            + "settings\">settings</a><a href=\"" + base + "submit\">submit a program</a>";
    }
    page += "</header>\n<main>\n" + body + "</main>\n</body>\n</html>\n";
    return page;
}

std::string IndexPage(const std::vector<std::shared_ptr<const TView>>& hills)
{
    std::string body = "<h1>Hills</h1>\n<table>\n<tr><th>Hill</th><th>Programs</th><th>Rounds a "
                       "pairing</th><th>Waiting</th><th>Leader</th></tr>\n";
    for (const auto& view : hills) {
        // The leader is the first of the standings, so they must come sorted with the best in
        // front. An empty hill has no such element and gets a dash. The pointers are followed
        // without a test and must not be null.
        body += "<tr><td><a href=\"" + HillLink(*view) + "\">" + MarkupText(view->Name)
            + "</a></td>"
            + Number(std::to_string(view->Standings.size()) + " of "
                + std::to_string(view->Settings.Size))
            + Number(view->Settings.Rounds) + Number(view->Waiting()) + "<td>"
            + (view->Standings.empty() ? std::string("—")
                                       : ProgramSwatch(view->Standings[0].Program.Id)
                        + ProgramLink(*view, view->Standings[0].Program.Id))
            + "</td></tr>\n";
    }
    body += "</table>\n<p class=\"about\">Every page has its JSON under <a "
            "href=\"/api/\">/api/</a>.</p>\n";
    return Layout("Тернокс hills", "", body);
}

std::string StandingsPage(const TView& view)
{
    const hill::TSettings& s = view.Settings;
    std::string body = "<h1>Hill " + MarkupText(view.Name) + "</h1>\n<p class=\"about\">"
        + std::to_string(view.Standings.size()) + " of " + std::to_string(s.Size) + " programs, "
        + std::to_string(s.Rounds) + " rounds a pairing, at most " + std::to_string(s.MaxCycles)
        + " cycles; " + std::to_string(view.Waiting()) + " waiting in the <a href=\""
        + HillLink(view, "queue") + "\">queue</a>. <a href=\"" + HillLink(view, "submit")
        + "\">Submit a program</a>.</p>\n";
    body += "<table class=\"standings\">\n<tr><th>Rank</th><th>Program</th><th>Author</th>"
            "<th>Score</th><th>Wins</th><th>Draws</th><th>Losses</th><th>Score %</th>"
            "<th>Age</th><th>Entered</th></tr>\n";
    // The rows keep the order of the standings and show the rank stored in each, so sorting and
    // ranking are done before the view gets here. A program without an author leaves its cell
    // empty.
    for (const hill::TStanding& st : view.Standings)
        body += "<tr>" + Number(std::to_string(st.Rank)) + "<td>" + ProgramSwatch(st.Program.Id)
            + ProgramLink(view, st.Program.Id) + "</td><td>"
            + MarkupText(view.AuthorOf(st.Program.Id)) + "</td>" + Number(st.Record.Score())
            + Number(st.Record.Wins) + Number(st.Record.Draws) + Number(st.Record.Losses)
            + Number(PerCent(st.Record)) + Number(std::to_string(st.Program.Age)) + "<td>"
            + When(st.Program.Added) + "</td></tr>\n";
    body += "</table>\n";
    if (view.Standings.empty())
        body += "<p>No program on the hill yet: <a href=\"" + HillLink(view, "submit")
            + "\">be the first</a>.</p>\n";
    // The API's paths mirror those of the pages, with /api/ in front of the hill's name.
    body += "<p class=\"about\">Age: challenges survived. <a href=\"/api/" + view.Name
        + "/standings\">JSON</a></p>\n";
    return Layout("Hill " + view.Name, view.Name, body);
}

std::string ProgramPage(const TView& view, const hill::TProgramRow& program)
{
    const std::string author = view.AuthorOf(program.Id);
    std::string body = "<h1>" + ProgramSwatch(program.Id)
        + MarkupText(ProgramLabel(view, program.Id)) + "</h1>\n<p class=\"about\">"
        + (author.empty() ? std::string("added from the command line") : "by " + MarkupText(author))
        + ", from " + MarkupText(hill::ShownText(program.FileName)) + "; "
        + (program.OnHill ? "on the hill" : "no longer on the hill") + ", age "
        + std::to_string(program.Age) + ".</p>\n";
    // Only a program in the standings gets this paragraph; for one that has left, the loop finds
    // nothing and the page goes on with its history.
    for (const hill::TStanding& st : view.Standings)
        if (st.Program.Id == program.Id)
            body += "<p>Rank " + std::to_string(st.Rank) + " of "
                + std::to_string(view.Standings.size()) + ": score "
                + std::to_string(st.Record.Score()) + ", " + std::to_string(st.Record.Wins)
                + " wins, " + std::to_string(st.Record.Draws) + " draws, "
                + std::to_string(st.Record.Losses) + " losses (" + PerCent(st.Record)
                + " %).</p>\n";

    const std::vector<TSidePairing> sides = PairingsOf(view, program.Id);
    // Splits the pairings by who came later: those fought on arrival go to `challenge`, those
    // against newcomers that came afterwards to `later`. The conditional picks the vector itself,
    // not a copy, so push_back fills the right one.
    std::vector<TSidePairing> challenge, later;
    for (const TSidePairing& side : sides)
        (side.Challenger ? challenge : later).push_back(side);
    body += "<h2>Its challenge</h2>\n<p>It " + ArrivalText(view, program) + ".</p>\n";
    if (!challenge.empty())
        body += ResultsTable(view, challenge);
    if (!later.empty())
        body += "<h2>Challengers it met</h2>\n" + ResultsTable(view, later);
    // Without a kept source the program file's text is shown instead, and the heading changes with
    // it so that the reader knows which one it is.
    body += "<h2>" + std::string(program.Source ? "Its source, as submitted" : "Its program file")
        + "</h2>\n" + Highlighted(program.Source ? *program.Source : program.Text);
    body += "<p class=\"about\"><a href=\"/api/" + view.Name + "/programs/"
        + std::to_string(program.Id) + "\">JSON</a></p>\n";
    return Layout(ProgramLabel(view, program.Id) + " on " + view.Name, view.Name, body);
}

std::string QueuePage(const TView& view)
{
    std::string body = "<h1>Queue of " + MarkupText(view.Name) + "</h1>\n";
    std::string waiting, recent;
    size_t position = 0, shown = 0;
    // Walks from the back to find the last 20 entries that are no longer queued, and puts each row
    // before those already made, which restores the queue's order: with 30 finished entries, 1 to
    // 30, it visits 30 down to 11 and the table reads 11 to 30. `shown` is not raised by a queued
    // entry, as the state is tested first.
    for (auto entry = view.Queue.rbegin(); entry != view.Queue.rend(); ++entry) {
        if (entry->State != "queued" && shown++ < 20)
            recent = "<tr><td><a href=\"" + HillLink(view, "queue/" + std::to_string(entry->Id))
                + "\">" + std::to_string(entry->Id) + "</a></td><td>"
                + MarkupText(hill::ShownName(entry->Text)) + "</td><td>" + MarkupText(entry->Author)
                + "</td><td>" + When(entry->Submitted) + "</td><td class=\"state-" + entry->State
                + "\">" + StateText(view, *entry)
                + (entry->Program ? " as " + ProgramLink(view, entry->Program) : "")
                + "</td></tr>\n" + recent;
    }
    // ++position is not a filter: it is always at least 1 here, and it runs only when the state
    // test passes, so the queued entries are numbered 1, 2, 3 whatever lies between them.
    for (const hill::TQueueRow& entry : view.Queue)
        if (entry.State == "queued" && ++position)
            waiting += "<tr>" + Number(std::to_string(position)) + "<td><a href=\""
                + HillLink(view, "queue/" + std::to_string(entry.Id)) + "\">"
                + std::to_string(entry.Id) + "</a></td><td>"
                + MarkupText(hill::ShownName(entry.Text)) + "</td><td>" + MarkupText(entry.Author)
                + "</td><td>" + When(entry.Submitted) + "</td><td class=\"state-queued\">"
                + (view.Fighting == entry.Id ? "fighting" : "waiting") + "</td></tr>\n";
    // The '%' marks the place of the first column's title. `table` replaces the first one it finds
    // in a copy, so no other '%' may come before it and the head can serve again.
    const std::string head = "<table>\n<tr><th>%</th><th>Entry</th><th>Program</th><th>Author</th>"
                             "<th>Submitted</th><th>State</th></tr>\n";
    auto table = [&](const std::string& first, const std::string& rows) {
        std::string h = head;
        h.replace(h.find('%'), 1, first);
        return h + rows + "</table>\n";
    };
    body += waiting.empty() ? "<p>No program waits.</p>\n" : table("Position", waiting);
    if (!recent.empty())
        body += "<h2>Recently fought</h2>\n" + table("", recent);
    body += "<h2>Events</h2>\n<p class=\"about\"><a href=\"" + HillLink(view, "events.atom")
        + "\">Atom feed</a> · <a href=\"/api/" + view.Name + "/events\">JSON</a></p>\n<table>\n";
    size_t events = 0;
    // Takes at most 50 from the front, the end that EventsFeed treats as the newest. The whole
    // sentence links to the program the event is about, as EventText returns no links of its own.
    for (const TEvent& event : view.Events) {
        if (events++ == 50)
            break;
        body += "<tr><td>" + When(event.Time) + "</td><td>" + ProgramSwatch(event.Program)
            + "<a href=\"" + HillLink(view, "programs/" + std::to_string(event.Program)) + "\">"
            + MarkupText(EventText(view, event)) + "</a></td></tr>\n";
    }
    body += "</table>\n";
    if (view.Events.empty())
        body += "<p>Nothing has happened yet.</p>\n";
    return Layout("Queue of " + view.Name, view.Name, body);
}

std::string EntryPage(const TView& view, const hill::TQueueRow& entry)
{
    // An entry that replaces nothing has 0 in Replaces, and the clause is left out.
    std::string body = "<h1>Entry " + std::to_string(entry.Id) + ": "
        + MarkupText(hill::ShownName(entry.Text)) + "</h1>\n<p class=\"about\">by "
        + MarkupText(entry.Author) + ", submitted " + When(entry.Submitted)
        + (entry.Replaces ? ", to replace " + ProgramLink(view, entry.Replaces) : "") + "</p>\n";
    std::string head;
    if (entry.State == "queued") {
        body += std::string("<p class=\"state-queued\">")
            + (view.Fighting == entry.Id ? "Fighting now: " : "Waiting: ")
            + std::to_string(view.Position(entry.Id)) + " of " + std::to_string(view.Waiting())
            + " in the queue. This page reloads itself every 5 seconds.</p>\n";
        // Only a queued entry's page reloads itself. Once the entry is fought or refused, the next
        // reload brings a page without this tag, and the reloading stops.
        head = "<meta http-equiv=\"refresh\" content=\"5\">\n";
    } else if (entry.State == "refused") {
        body += "<p class=\"refusal\">Refused: " + MarkupText(entry.Message) + "</p>\n";
    } else if (const hill::TProgramRow* program = view.Program(entry.Program)) {
        // Reached when the entry's program is in the view; if it is not, the page has only its
        // first lines and the JSON link.
        body += "<p class=\"accepted\">Fought as " + ProgramLink(view, program->Id) + ": it "
            + ArrivalText(view, *program) + ".</p>\n<h2>Its scores against each resident</h2>\n";
        // Keeps only what the program fought on arrival. Pairings with later newcomers also belong
        // to it, but they are not part of this entry's challenge and would make its table grow
        // with time.
        std::vector<TSidePairing> challenge;
        for (const TSidePairing& side : PairingsOf(view, program->Id))
            if (side.Challenger)
                challenge.push_back(side);
        body += challenge.empty() ? "<p>It came to an empty hill.</p>\n"
                                  : ResultsTable(view, challenge);
    }
    body += "<p class=\"about\"><a href=\"/api/" + view.Name + "/queue/" + std::to_string(entry.Id)
        + "\">JSON</a></p>\n";
    return Layout("Entry " + std::to_string(entry.Id) + " on " + view.Name, view.Name, body, head);
}

std::string SettingsPage(const TView& view)
{
    const hill::TSettings& s = view.Settings;
    std::string body = "<h1>Settings of " + MarkupText(view.Name) + "</h1>\n<table>\n";
    // Adds to `body` through the captured reference, so the order of the calls is the order of the
    // rows. The value goes in as markup, which lets the row for the date pass the tag made by
    // When.
    auto row = [&](const std::string& what, const std::string& value) {
        body += "<tr><th>" + what + "</th><td>" + value + "</td></tr>\n";
    };
    row("Size", std::to_string(s.Size) + " programs; while it holds more, the lowest leaves");
    row("Rounds a pairing", std::to_string(s.Rounds) + ", the resident in slot 1");
    row("Cycle limit", std::to_string(s.MaxCycles) + " cycles, then a draw");
    // Fixed text, not read from the settings. PerCent rests on the same 3 points for a win, so a
    // change of the scoring must reach both.
    row("Scoring", "3 for a win, 1 for a draw; ranked by score, then wins, then arrival");
    // States the rule for a reader who wants to fight a round again; nothing is computed here.
    // Round 1 uses P itself and round 5 uses P + 4. The hill's seed is the first word of the
    // hashed text, so the page shows the number in place.
    row("Seed rule",
        "round r of a pairing uses seed P + r − 1, P the first 8 bytes (big-endian) of the "
        "SHA-256 of \""
            + std::to_string(s.Seed)
            + " RESIDENT NEWCOMER\" (the programs' hashes "
              "in lower-case hex)");
    row("Hill's seed", std::to_string(s.Seed));
    row("Made", When(s.Created));
    body += "</table>\n<p class=\"about\">Settings are changed only from the command line. <a "
            "href=\"/api/"
        + view.Name + "/settings\">JSON</a></p>\n";
    return Layout("Settings of " + view.Name, view.Name, body);
}

// Serves both the empty form and one sent back after a refusal: the source and the author are
// filled in again from `fill`, while the file and the secret have to be given anew. Diagnostics
// are shown only together with a refusal.
std::string SubmitPage(const TView& view, const TFormFill& fill, const std::string& refusal,
    const std::vector<std::string>& diagnostics)
{
    std::string body = "<h1>Submit a program to " + MarkupText(view.Name) + "</h1>\n";
    if (!refusal.empty()) {
        body += "<p class=\"refusal\">" + MarkupText(refusal) + "</p>\n";
        if (!diagnostics.empty()) {
            body += "<pre class=\"diagnostics\">";
            // The lines are joined with nothing between them, so each has to bring its own
            // newline.
            for (const std::string& line : diagnostics)
                body += MarkupText(line);
            body += "</pre>\n";
        }
    }
    // The multipart encoding is what lets the file's contents be sent with the other fields. The
    // token travels in a hidden field and comes back with the post. The source is escaped, so a
    // closing textarea tag inside it stays text and does not end the field.
    body += "<p class=\"about\">It fights every resident " + std::to_string(view.Settings.Rounds)
        + " rounds; if it ranks above the lowest of a full hill, it stays and the lowest "
          "leaves.</p>\n<form class=\"submit\" method=\"post\" enctype=\"multipart/form-data\" "
          "action=\""
        + HillLink(view, "submit") + "\">\n<input type=\"hidden\" name=\"token\" value=\""
        + MarkupText(fill.Token)
        + "\">\n<label for=\"source\">Source (.tsm), pasted</label>\n"
          "<textarea id=\"source\" name=\"source\" spellcheck=\"false\">"
        + MarkupText(fill.Source)
        + "</textarea>\n<label for=\"file\">or a file: a source (.tsm) or a program file (.prg)"
          "</label>\n<input id=\"file\" type=\"file\" name=\"file\" accept=\".tsm,.prg\">\n"
          "<label for=\"author\">Author</label>\n<input id=\"author\" type=\"text\" "
          "name=\"author\" maxlength=\"40\" value=\""
        + MarkupText(fill.Author)
        + "\">\n<label for=\"secret\">Secret (optional): give it "
          "again with a program of the same name to replace this one</label>\n<input id=\"secret\" "
          "type=\"password\" name=\"secret\" autocomplete=\"new-password\">\n<p><input "
          "type=\"submit\" value=\"Submit\"></p>\n</form>\n";
    return Layout("Submit to " + view.Name, view.Name, body);
}

// The view must already hold the new entry, since its position is looked up here. After 2 seconds
// the browser goes on to the entry's page, which then reloads itself while the entry is queued.
std::string AcceptedPage(const TView& view, int64_t entry)
{
    const std::string link = HillLink(view, "queue/" + std::to_string(entry));
    return Layout("Queued on " + view.Name, view.Name,
        "<h1>Queued</h1>\n<p class=\"accepted\">Your program is in the queue as <a href=\"" + link
            + "\">entry " + std::to_string(entry) + "</a>, " + std::to_string(view.Position(entry))
            + " of " + std::to_string(view.Waiting())
            + ". Its page shows its scores once it has "
              "fought.</p>\n",
        "<meta http-equiv=\"refresh\" content=\"2; url=" + link + "\">\n");
}

// Belongs to no hill, as the error may be that there is no such hill; the link leads back to the
// index. The message is plain text and is escaped here.
std::string ErrorPage(int status, const std::string& message)
{
    return Layout(std::to_string(status), "",
        "<h1>" + std::to_string(status) + "</h1>\n<p class=\"refusal\">" + MarkupText(message)
            + "</p>\n<p><a href=\"/\">The hills</a></p>\n");
}

std::string EventsFeed(const TView& view, const std::string& base)
{
    // A feed is read away from the site, so its links are absolute. `base` must come without a
    // closing slash, as one is added here.
    const std::string hillUrl = base + "/" + view.Name + "/";
    // Atom requires an updated time even for a feed without entries, so a hill with no events
    // gives the time it was made. Otherwise the first event's time is used, which needs the newest
    // in front. Times go in as stored and not through When, since a feed reader parses them.
    std::string feed = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n<title>Hill "
        + MarkupText(view.Name) + "</title>\n<id>" + MarkupText(hillUrl) + "</id>\n<link href=\""
        + MarkupText(hillUrl) + "\"/>\n<link rel=\"self\" href=\"" + MarkupText(hillUrl)
        + "events.atom\"/>\n<updated>"
        + MarkupText(view.Events.empty() ? view.Settings.Created : view.Events.front().Time)
        + "</updated>\n";
    size_t count = 0;
    for (const TEvent& event : view.Events) {
        if (count++ == 50)
            break;
        const std::string link = hillUrl + "programs/" + std::to_string(event.Program);
        // An id has to stay the same each time the feed is fetched, so it is built from program
        // ids and not from a place in the list. Program 12's own arrival is events/12/12, and 4
        // pushed off by 12 is events/12/4, so the several events of one arrival stay apart.
        const std::string id = hillUrl + "events/"
            + std::to_string(event.By ? event.By : event.Program) + "/"
            + std::to_string(event.Program);
        // The feed as a whole names no author, and Atom then requires one in each entry; a program
        // without an author therefore gets a fixed name instead of an empty element.
        feed += "<entry>\n<title>" + MarkupText(EventText(view, event)) + "</title>\n<id>"
            + MarkupText(id) + "</id>\n<link href=\"" + MarkupText(link) + "\"/>\n<updated>"
            + MarkupText(event.Time) + "</updated>\n<author><name>"
            + MarkupText(
                view.AuthorOf(event.Program).empty() ? "ternox-hill" : view.AuthorOf(event.Program))
            + "</name></author>\n</entry>\n";
    }
    return feed + "</feed>\n";
}

} // namespace ternox::server
