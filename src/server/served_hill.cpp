/*
 * Keeps one hill file open and gives readers snapshots of it. MakeView reads the file into a new
 * TView and swaps it in, while a reader with an older one keeps it unchanged; it runs after each
 * write made here, and from Refresh when the file's version has moved. FileLock guards the file
 * and ViewLock just the pointer to the snapshot; where both are held, FileLock is taken first.
 * Submit checks a program and queues it, and FightNext takes the first one waiting, fights it
 * without the lock and records the result.
 */
#include "served_hill.h"

#include "hill/sha256.h"
#include "pages.h"
#include "text.h"

#include <algorithm>
#include <map>

namespace ternox::server {

namespace {

// The longest author and secret taken.
constexpr size_t MostAuthor = 40;
constexpr size_t MostSecret = 200;

// Events are worked out from the rows on each call. LeftIn is the id of the add in which a program
// left: if 7 arrives and 3 has LeftIn 7, the result is 7 entered and 3 pushed off by 7. A program
// whose LeftIn is its own id did not stay.
std::vector<TEvent> EventsOf(
    const std::vector<hill::TProgramRow>& programs, const std::vector<hill::TQueueRow>& queue)
{
    std::map<int64_t, const hill::TProgramRow*> byId;
    for (const hill::TProgramRow& program : programs)
        byId[program.Id] = &program;
    std::map<int64_t, int64_t> replacedBy; // replaced program -> the add that replaced it
    for (const hill::TQueueRow& entry : queue)
        if (entry.State == "done" && entry.Replaces)
            replacedBy[entry.Replaces] = entry.Program;
    std::vector<TEvent> events;
    for (const hill::TProgramRow& program : programs) {
        TEvent came;
        came.Kind
            = program.LeftIn == program.Id ? TEvent::TKind::DidNotStay : TEvent::TKind::Entered;
        came.Time = program.Added;
        came.Program = program.Id;
        came.Rank = program.ArrivalRank;
        came.Residents = program.ArrivalResidents;
        events.push_back(came);
        // A LeftIn without a row is passed over, since the time of leaving is read from that row
        // and byId would give a null pointer.
        if (program.LeftIn && program.LeftIn != program.Id && byId.count(program.LeftIn)) {
            TEvent left;
            // It counts as replaced only if the add that named it is also the one in which it
            // left; otherwise it was pushed off.
            const auto replaced = replacedBy.find(program.Id);
            left.Kind = replaced != replacedBy.end() && replaced->second == program.LeftIn
                ? TEvent::TKind::Replaced
                : TEvent::TKind::PushedOff;
            left.Time = byId[program.LeftIn]->Added;
            left.Program = program.Id;
            left.By = program.LeftIn;
            events.push_back(left);
        }
    }
    // Newest first; at one add, its arrival before those it pushed off.
    std::stable_sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) {
        // By is 0 for an arrival, so the key is the id of the add behind the event: 7 for both "7
        // entered" and "3 pushed off by 7". Several pushed off by one add keep the order of their
        // rows.
        const int64_t addA = a.By ? a.By : a.Program, addB = b.By ? b.By : b.Program;
        if (addA != addB)
            return addA > addB;
        return a.By == 0 && b.By != 0;
    });
    return events;
}

} // namespace

const hill::TProgramRow* TView::Program(int64_t id) const
{
    // A binary search, so Programs must be in ascending order of Id. The pointer leads into this
    // view and lasts as long as the view does.
    const auto found = std::lower_bound(Programs.begin(), Programs.end(), id,
        [](const hill::TProgramRow& row, int64_t value) { return row.Id < value; });
    return found != Programs.end() && found->Id == id ? &*found : nullptr;
}

const hill::TQueueRow* TView::Entry(int64_t id) const
{
    // Queue must ascend by Id too. The search stops at the first row not below the id, which may
    // be a later one, hence the test for equality.
    const auto found = std::lower_bound(Queue.begin(), Queue.end(), id,
        [](const hill::TQueueRow& row, int64_t value) { return row.Id < value; });
    return found != Queue.end() && found->Id == id ? &*found : nullptr;
}

const hill::TQueueRow* TView::EntryOf(int64_t program) const
{
    for (const hill::TQueueRow& entry : Queue)
        if (entry.State == "done" && entry.Program == program)
            return &entry;
    return nullptr;
}

std::string TView::AuthorOf(int64_t program) const
{
    // A program that no done entry names has an empty author. Submit turns an empty author into
    // "anonymous", so such a program cannot match a submission and be replaced by it.
    const hill::TQueueRow* entry = EntryOf(program);
    return entry ? entry->Author : std::string();
}

// Counts from 1 among the waiting entries, 0 meaning not waiting: with 4 done and 5 and 6 queued,
// entry 6 is at 2 and entry 4 at 0.
size_t TView::Position(int64_t entry) const
{
    size_t position = 0;
    for (const hill::TQueueRow& row : Queue) {
        if (row.State != "queued")
            continue;
        ++position;
        if (row.Id == entry)
            return position;
    }
    return 0;
}

size_t TView::Waiting() const
{
    return size_t(std::count_if(Queue.begin(), Queue.end(),
        [](const hill::TQueueRow& row) { return row.State == "queued"; }));
}

TServedHill::TServedHill(const std::string& path, const std::string& name, size_t mostQueued)
    : FilePath(path)
    , Name(name)
    , MostQueued(mostQueued)
    , File(path, true)
{
    const std::lock_guard<std::mutex> hold(FileLock);
    // Made at once, so that View has a snapshot to give from the first call.
    MakeView();
}

std::shared_ptr<const TView> TServedHill::View() const
{
    // Held just to copy the pointer. The caller's copy keeps its snapshot alive after MakeView has
    // swapped in another.
    const std::lock_guard<std::mutex> hold(ViewLock);
    return Current;
}

// The caller must hold FileLock, as File, Fighting and SeenVersion are used here. ViewLock is
// taken only for the swap at the end, so readers do not wait while the file is read.
void TServedHill::MakeView()
{
    auto view = std::make_shared<TView>();
    view->Name = Name;
    view->Settings = File.Settings();
    view->Programs = File.Programs(false);
    view->Pairings = File.Pairings();
    std::vector<hill::TProgramRow> residents;
    for (const hill::TProgramRow& program : view->Programs)
        if (program.OnHill)
            residents.push_back(program);
    view->Standings = hill::RankedResidents(residents, view->Pairings);
    view->Queue = File.Queue();
    view->Events = EventsOf(view->Programs, view->Queue);
    // Views go to the pages, so the hashes are left out: "kept" says only that there is one.
    // Submit has to read the real hash from the file.
    for (hill::TQueueRow& entry : view->Queue)
        entry.Secret = entry.Secret.empty() ? "" : "kept";
    view->Fighting = Fighting;
    // Rendered once for each view and not for each request, so it must come after the fields it is
    // made from are filled.
    view->StandingsPage = StandingsPage(*view);
    SeenVersion = File.DataVersion();
    const std::lock_guard<std::mutex> hold(ViewLock);
    Current = std::move(view);
}

void TServedHill::Refresh()
{
    const std::lock_guard<std::mutex> hold(FileLock);
    // Writes made here remake the view themselves, so this is for changes from elsewhere; without
    // one the cost is a single version check.
    if (File.DataVersion() != SeenVersion)
        MakeView();
}

int64_t TServedHill::Submit(const TSubmission& submission, TSecrets& secrets)
{
    // 1. The fields, then the program: a source that does not assemble is refused with the
    // assembler's messages, and nothing is queued.
    const std::string author = submission.Author.empty() ? "anonymous" : submission.Author;
    if (author.size() > MostAuthor || !IsUtf8(author, false))
        throw TRefusal(400,
            "the author is a name of at most " + std::to_string(MostAuthor)
                + " bytes of UTF-8 text, without control characters");
    if (submission.Secret.size() > MostSecret)
        throw TRefusal(400, "the secret is at most " + std::to_string(MostSecret) + " bytes");
    if (submission.Bytes.empty())
        throw TRefusal(400, "a program is wanted: paste its source or choose its file");
    hill::TNewcomer newcomer;
    try {
        // Assembled before any lock is taken, so a long source holds up neither the worker nor
        // other requests.
        newcomer = hill::NewcomerFromBytes(submission.FileName, submission.Bytes);
    } catch (const assembler::TAssemblyError& error) {
        std::vector<std::string> messages;
        for (const assembler::TDiagnostic& diagnostic : error.Diagnostics())
            messages.push_back(
                ShownLines(assembler::FormatDiagnostic(submission.FileName, diagnostic)));
        throw TRefusal(422, submission.FileName + " does not assemble; nothing was queued",
            std::move(messages));
    } catch (const engine::TInOutError& error) {
        throw TRefusal(422, std::string(error.what()) + "; nothing was queued");
    }

    // 2. Known already, or a resident of the same name and author to replace?
    const std::shared_ptr<const TView> view = View();
    // Programs holds those that left as well, so a text once recorded is refused even after it was
    // pushed off. The check reads a snapshot: should the same text come in before the write below,
    // FightNext refuses the entry later.
    for (const hill::TProgramRow& program : view->Programs)
        if (program.Hash == newcomer.Hash)
            throw TRefusal(409,
                "already on the hill as #" + std::to_string(program.Id)
                    + (program.OnHill ? "" : " (since pushed off)") + "; nothing was queued");
    // Queue rows carry the text and no hash, so each waiting text is hashed here. An entry being
    // fought is still "queued" and is found too.
    for (const hill::TQueueRow& entry : view->Queue)
        if (entry.State == "queued" && hill::Sha256Hex(entry.Text) == newcomer.Hash)
            throw TRefusal(409,
                "already waiting as entry " + std::to_string(entry.Id) + "; nothing was queued");
    if (view->Waiting() >= MostQueued)
        throw TRefusal(503, "the queue is full; try again in a minute");
    hill::TQueueRow row;
    const std::string name = hill::ShownName(newcomer.Text);
    // A resident with the same shown name and author is taken as the one to replace. Without its
    // secret the whole submission is refused, not queued as a second program of that name.
    for (const hill::TStanding& standing : view->Standings) {
        if (hill::ShownName(standing.Program.Text) != name
            || view->AuthorOf(standing.Program.Id) != author)
            continue;
        // The stored hash, not the view's blanked one.
        std::string stored;
        {
            // Let go before Matches is called, whose slow hash would otherwise hold up everything
            // that needs the file.
            const std::lock_guard<std::mutex> hold(FileLock);
            for (const hill::TQueueRow& entry : File.Queue())
                if (entry.State == "done" && entry.Program == standing.Program.Id)
                    stored = entry.Secret;
        }
        if (stored.empty())
            throw TRefusal(403,
                "#" + std::to_string(standing.Program.Id) + " " + name + " by " + author
                    + " came without a secret and cannot be replaced; nothing was queued");
        if (!secrets.Matches(submission.Secret, stored))
            throw TRefusal(403,
                "#" + std::to_string(standing.Program.Id) + " " + name + " by " + author
                    + " is on the hill: its secret replaces it; nothing was queued");
        row.Replaces = standing.Program.Id;
    }

    // 3. Into the file, committed, before it is answered.
    row.Submitted = hill::NowIso8601();
    row.Author = author;
    // No secret is stored as empty text and not as the hash of nothing, because the check above
    // reads empty as "cannot be replaced". The hash is made before FileLock is taken, for it is
    // slow.
    row.Secret = submission.Secret.empty() ? std::string() : secrets.Hash(submission.Secret);
    row.Text = newcomer.Text;
    row.Source = newcomer.Source;
    row.FileName = newcomer.FileName;
    const std::lock_guard<std::mutex> hold(FileLock);
    File.BeginWrite();
    int64_t id = 0;
    try {
        // A failure in either step drops the transaction while the lock is still held, so the next
        // user of File does not find it open.
        id = File.InsertQueued(row);
        File.Commit();
    } catch (...) {
        File.Abandon();
        throw;
    }
    // Done under the same lock, so the entry is already in the view when its id is returned.
    MakeView();
    return id;
}

std::optional<std::string> TServedHill::OldestWaiting() const
{
    const std::shared_ptr<const TView> view = View();
    // Rows come in order of Id, so the first queued one is the oldest. Its time lets Serve choose
    // between hills.
    for (const hill::TQueueRow& entry : view->Queue)
        if (entry.State == "queued")
            return entry.Submitted;
    return std::nullopt;
}

bool TServedHill::FightNext(const hill::TFightPlace& place)
{
    // 1. The oldest waiting entry, and the residents it fights, read under the lock.
    hill::TQueueRow entry;
    hill::TSettings settings;
    std::vector<hill::TProgramRow> unfought;
    {
        const std::lock_guard<std::mutex> hold(FileLock);
        bool found = false;
        for (hill::TQueueRow& row : File.Queue())
            if (row.State == "queued") {
                entry = std::move(row);
                found = true;
                break;
            }
        if (!found)
            return false;
        settings = File.Settings();
        unfought = File.Programs(true);
        // Only memory says that the entry is being fought. In the file it stays "queued", so a
        // stop from here on leaves it to be fought at the next start.
        Fighting = entry.Id;
        MakeView();
    }

    hill::TNewcomer newcomer;
    newcomer.Text = entry.Text;
    newcomer.Source = entry.Source;
    newcomer.Hash = hill::Sha256Hex(entry.Text);
    newcomer.FileName = entry.FileName;
    newcomer.Path = "queue entry " + std::to_string(entry.Id);
    newcomer.Parsed = hill::ParseText(entry.Text);
    // The resident to be replaced is no opponent, so it is taken out before the fights.
    std::erase_if(unfought, [&](const hill::TProgramRow& r) { return r.Id == entry.Replaces; });

    // 2. Fought without the lock, as an add fights; recorded with the entry in one
    // transaction. A resident that came meanwhile (an add from the command line) is fought
    // in turn.
    hill::TAddTerms terms;
    terms.Replaces = entry.Replaces;
    // The entry becomes "done" together with the program's rows, so a stop cannot leave a program
    // recorded and its entry still waiting.
    terms.AlsoWrite = [&](hill::THillFile& file, const hill::TAddOutcome& outcome) {
        file.FinishQueued(entry.Id, "done", outcome.Id, "");
    };
    std::vector<hill::TPairingRow> pairings;
    std::optional<hill::TAddOutcome> outcome;
    try {
        // Without an outcome the loop goes round with what RecordAdd left in unfought: if 9 came
        // while 1, 2 and 3 were fought, 9 is fought next and its rows join those in pairings. The
        // lock is free again during each fight.
        while (!outcome) {
            const std::vector<hill::TPairingRow> more
                = hill::FightChallenge(settings, newcomer, unfought, place, nullptr);
            pairings.insert(pairings.end(), more.begin(), more.end());
            const std::lock_guard<std::mutex> hold(FileLock);
            outcome = hill::RecordAdd(File, settings, newcomer, pairings, unfought, terms);
            if (outcome) {
                Fighting = 0;
                MakeView();
            }
        }
    } catch (const hill::THillError& error) {
        // Refused by the hill (the same text came meanwhile): said on the entry's page.
        const std::lock_guard<std::mutex> hold(FileLock);
        // Unwinding has released the lock of the try block, so taking it again cannot deadlock.
        // Marked "refused", the entry is not picked again; left "queued" it would be first at
        // every turn.
        File.BeginWrite();
        try {
            File.FinishQueued(entry.Id, "refused", 0, error.what());
            File.Commit();
        } catch (...) {
            File.Abandon();
            throw;
        }
        Fighting = 0;
        MakeView();
    } catch (...) {
        // Any other failure leaves the entry "queued" and only clears the mark. Serve logs what is
        // thrown on, pauses and tries again.
        const std::lock_guard<std::mutex> hold(FileLock);
        Fighting = 0;
        MakeView();
        throw;
    }
    return true;
}

} // namespace ternox::server
