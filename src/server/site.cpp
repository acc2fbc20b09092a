/*
 * Turns HTTP requests for the served hills into pages, JSON, program downloads and round frames,
 * and takes in submissions. Mount registers the handlers; a GET of a hill's page finds the hill by
 * the name in the URL and builds its answer from that hill's current read-only view. Submit takes
 * a POST through the origin and token check, the rate limit and the choice of program, then queues
 * it and calls Submitted. The handlers keep a pointer to the TSite, so it must outlive the server,
 * and they share the rate limiter and the log, each behind its own lock.
 */
#include "site.h"

#include "api.h"
#include "frames.h"
#include "pages.h"
#include "viewer_page.h"

#include <charconv>
#include <sodium.h>

namespace ternox::server {

namespace {

constexpr const char* Html = "text/html; charset=utf-8";
constexpr const char* Json = "application/json; charset=utf-8";
// The parentheses make the hill's name the first match of every route built on it, so a route's
// own numbers start at matches[2].
constexpr const char* HillName = "([A-Za-z0-9_-]{1,40})";
constexpr const char* Cookie = "ternox_form";

// A number of the URL, least to most; nullopt when it is not one.
std::optional<uint64_t> ParseNumber(const std::string& text, uint64_t least, uint64_t most)
{
    uint64_t value = 0;
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: from_chars stops at the first other character, so "12x"
    // leaves rest short of the end. A value too large for 64 bits comes back as an error, not as a
    // wrapped number.
    if (text.empty() || error != std::errc() || rest != text.data() + text.size() || value < least
        || value > most)
        return std::nullopt;
    return value;
}

std::string Printable(const std::string& text)
{
    // What a client sent, as a log line may hold it: no line breaks, no terminal escapes.
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so that a client sending the four characters \x0a can't be
        // mistaken in the log for one that sent a line break.
        if (byte < 0x20 || byte == 0x7f || byte == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else
            out += c;
    }
    // The cut comes after escaping, so it bounds what is written: at most 300 characters and the
    // three dots.
    return out.size() > 300 ? out.substr(0, 300) + "..." : out;
}

std::string FormToken(const httplib::Request& request)
{
    // The value of our cookie, if the browser sent one.
    const std::string cookies = request.get_header_value("Cookie");
    const std::string key = std::string(Cookie) + "=";
    for (size_t at = cookies.find(key); at != std::string::npos; at = cookies.find(key, at + 1)) {
        // The key must begin a cookie's name: in "xternox_form=..." it is found at 1 after an 'x',
        // so the search goes on.
        if (at > 0 && cookies[at - 1] != ' ' && cookies[at - 1] != ';')
            continue;
        const size_t start = at + key.size();
        // For the last cookie find gives npos, and substr cuts the oversized length at the end of
        // the header.
        const std::string value = cookies.substr(start, cookies.find(';', start) - start);
        // Only the form NewToken makes is accepted, 32 lowercase hex digits. Anything else counts
        // as no cookie, so callers make a new token and no odd text from the header gets into a
        // page.
        if (value.size() == 32 && value.find_first_not_of("0123456789abcdef") == std::string::npos)
            return value;
    }
    return {};
}

std::string NewToken()
{
    // 16 random bytes become 32 hex digits, and the 33rd character of hex is the closing zero that
    // sodium_bin2hex writes.
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    char hex[33];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

// A post a browser made for another site's page: its Origin names another host, or it says
// it is cross-site.
bool FromElsewhere(const httplib::Request& request)
{
    if (request.get_header_value("Sec-Fetch-Site") == "cross-site")
        return true;
    // Clients other than browsers commonly send no Origin, so its absence isn't held against a
    // request; the form still has to show its token.
    if (!request.has_header("Origin"))
        return false;
    const std::string origin = request.get_header_value("Origin");
    const std::string host = request.get_header_value("Host");
    return origin != "http://" + host && origin != "https://" + host;
}

// Reads a form field whichever way the form was encoded: httplib keeps multipart parts as files
// and URL-encoded fields as parameters. A missing field reads as empty, the same as one left
// blank.
std::string Field(const httplib::Request& request, const char* name)
{
    if (request.has_file(name))
        return request.get_file_value(name).content;
    return request.has_param(name) ? request.get_param_value(name) : std::string();
}

void Answer(httplib::Response& response, int status, const std::string& body, const char* type)
{
    response.status = status;
    response.set_content(body, type);
}

} // namespace

// Keeps a sliding window for each address: times older than a minute leave at the front, new ones
// join at the back, so the front is the oldest that still counts. One lock covers the whole call,
// since handlers may run on several threads.
int TRateLimit::Take(const std::string& address)
{
    const TClock::time_point now = TClock::now();
    const auto minute = std::chrono::seconds(60);
    const std::lock_guard<std::mutex> hold(Lock);
    // Keeps the map from growing with every address ever seen. Only addresses whose latest
    // submission is over a minute old are dropped, so no count still in force is lost.
    if (Recent.size() > 10000)
        std::erase_if(Recent, [&](const auto& item) { return now - item.second.back() > minute; });
    std::deque<TClock::time_point>& times = Recent[address];
    while (!times.empty() && now - times.front() > minute)
        times.pop_front();
    // The wait lasts until the oldest counted submission leaves the window, rounded up: if it was
    // made 45.5 seconds ago, 14.5 remain, cut to 14, plus 1 gives 15. A refused attempt isn't
    // recorded, so trying again too early doesn't lengthen the wait.
    if (times.size() >= Most)
        return int(std::chrono::duration_cast<std::chrono::seconds>(minute - (now - times.front()))
                       .count())
            + 1;
    times.push_back(now);
    return 0;
}

// Hills is kept by reference, so the vector must outlive the site.
TSite::TSite(std::vector<std::unique_ptr<TServedHill>>& hills, const TSiteOptions& options,
    std::function<void()> submitted)
    : Hills(hills)
    , Options(options)
    , Submitted(std::move(submitted))
    , Rate(options.SubmissionsAMinute)
{
}

// The pointer returned still belongs to Hills; it is null when no hill has the name, which comes
// from the URL.
TServedHill* TSite::Find(const std::string& name)
{
    for (const auto& hill : Hills)
        if (hill->View()->Name == name)
            return hill.get();
    return nullptr;
}

// Serves both the form and the API; `api` picks JSON or HTML answers and lifts the token check,
// which only the form's page can meet. The checks run in order and the first to fail answers. The
// rate is counted after the origin check but before the program is looked at, so a submission
// refused for its content still uses up one of the address's turns.
void TSite::Submit(const httplib::Request& request, httplib::Response& response, bool api)
{
    TServedHill* hill = Find(request.matches[1]);
    if (!hill) {
        Answer(response, 404, api ? ErrorJson(404, "no such hill") : ErrorPage(404, "no such hill"),
            api ? Json : Html);
        return;
    }
    const std::shared_ptr<const TView> view = hill->View();
    TFormFill fill;
    fill.Source = Field(request, "source");
    fill.Author = Field(request, "author");
    fill.Token = FormToken(request);
    // Captures fill by reference, so a token made further down is in the page it answers with.
    // That page is built with what the author typed, so that a refusal need not cost them their
    // source.
    auto refuse = [&](int status, const std::string& message,
                      const std::vector<std::string>& diagnostics = {}) {
        if (api)
            Answer(response, status, ErrorJson(status, message, diagnostics), Json);
        else
            Answer(response, status, SubmitPage(*hill->View(), fill, message, diagnostics), Html);
    };
    // 1. Posts from other sites' pages, and the form without its token, change nothing.
    if (FromElsewhere(request)
        || (!api && (fill.Token.empty() || Field(request, "token") != fill.Token))) {
        // A new token is made only when the browser sent none. When the form's token merely
        // differs, the page sent back carries the cookie's token, so sending it again can succeed.
        if (fill.Token.empty()) {
            fill.Token = NewToken();
            response.set_header("Set-Cookie",
                std::string(Cookie) + "=" + fill.Token + "; Path=/; HttpOnly; SameSite=Strict");
        }
        refuse(403, "this form was not sent from this hill's own page; nothing was queued");
        return;
    }
    if (const int wait = Rate.Take(request.remote_addr)) {
        response.set_header("Retry-After", std::to_string(wait));
        refuse(429,
            "too many submissions from your address; try again in " + std::to_string(wait)
                + " seconds");
        return;
    }
    // 2. The program: a pasted source, or a file chosen, never both.
    TSubmission submission;
    const bool pasted = !fill.Source.empty();
    // A browser sends the file field even when no file was picked, with an empty filename, so the
    // field's presence alone doesn't mean a choice.
    const bool chosen
        = request.has_file("file") && !request.get_file_value("file").filename.empty();
    if (pasted && chosen) {
        refuse(400, "paste a source or choose a file, not both; nothing was queued");
        return;
    }
    if (chosen) {
        const httplib::MultipartFormData& file = request.get_file_value("file");
        // Some browsers send a path, so only what follows the last slash or backslash is kept:
        // "dir\a.tsm" becomes "a.tsm". Without either, find_last_of gives npos, and adding 1 wraps
        // to 0, which keeps the whole name.
        std::string name = file.filename.substr(file.filename.find_last_of("/\\") + 1);
        // More than four characters means that a bare ".tsm" is refused.
        const bool known = name.size() > 4 && name.size() <= 100
            && (name.ends_with(".tsm") || name.ends_with(".prg"));
        if (!known) {
            refuse(400, "a source (.tsm) or a program file (.prg) is wanted; nothing was queued");
            return;
        }
        submission.FileName = name;
        submission.Bytes = file.content;
    } else {
        // A pasted source has no name of its own, so it gets one ending in .tsm, which marks it as
        // a source to assemble.
        submission.FileName = "source.tsm";
        submission.Bytes = fill.Source;
    }
    submission.Author = fill.Author;
    submission.Secret = Field(request, "secret");
    // Only a TRefusal is answered here; any other exception goes on to the handler set in Mount,
    // which logs it and answers 500.
    try {
        const int64_t entry = hill->Submit(submission, Secrets);
        // Called only after Submit has returned, when the entry is already stored, so whoever is
        // notified can find it in the queue.
        Submitted();
        const std::string link = "/" + view->Name + "/queue/" + std::to_string(entry);
        response.set_header("Location", link);
        // The view taken at the start is older than the entry, so the position is asked of a fresh
        // one. It can be 0 if the entry has stopped waiting by then.
        const std::shared_ptr<const TView> now = hill->View();
        if (api)
            Answer(response, 202,
                hill::TJsonObject()
                        .Number("entry", entry)
                        .Text("state", "queued")
                        .Number("position", now->Position(entry))
                        .Text("link", link)
                        .Text("api", "/api/" + view->Name + "/queue/" + std::to_string(entry))
                        .Close()
                    + "\n",
                Json);
        else
            Answer(response, 202, AcceptedPage(*now, entry), Html);
    } catch (const TRefusal& refusal) {
        if (refusal.Status == 503)
            response.set_header("Retry-After", "60");
        refuse(refusal.Status, refusal.what(), refusal.Diagnostics);
    }
}

// Log is null until Mount has run, so an earlier call does nothing.
void TSite::FlushLog()
{
    const std::lock_guard<std::mutex> hold(LogLock);
    if (Log)
        std::fflush(Log);
}

// Registers everything on `server`, so it belongs before the server starts listening. `log` must
// be open and stay open as long as the server runs, because the handlers write to it without a
// check.
void TSite::Mount(httplib::Server& server, std::FILE* log)
{
    Log = log;
    // The content policy starts from nothing and allows only what the pages use: inline styles,
    // scripts and requests from this server, and forms sent back to it. An inline script added to
    // a page would not run.
    server.set_default_headers({
        { "X-Content-Type-Options", "nosniff" },
        { "Content-Security-Policy",
            "default-src 'none'; style-src 'unsafe-inline'; script-src 'self'; connect-src "
            "'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'" },
        { "Referrer-Policy", "same-origin" },
    });
    const std::string name = HillName;

    // 1. The hills, and a hill's pages.
    auto hills = [this] {
        // Holding the shared pointers keeps each view alive while the page is made, even if a hill
        // puts a newer one in its place meanwhile.
        std::vector<std::shared_ptr<const TView>> views;
        for (const auto& hill : Hills)
            views.push_back(hill->View());
        return views;
    };
    server.Get("/", [=](const httplib::Request&, httplib::Response& response) {
        Answer(response, 200, IndexPage(hills()), Html);
    });
    server.Get("/api/?", [=](const httplib::Request&, httplib::Response& response) {
        Answer(response, 200, HillsJson(hills()), Json);
    });
    server.Get("/static/viewer.js", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "max-age=3600");
        Answer(response, 200, ViewerScript(), "text/javascript; charset=utf-8");
    });

    // Serves a GET of a hill's page from its view: `make` answers, or says 404 by returning
    // an empty text.
    using TMaker
        = std::function<std::string(const TView&, const httplib::Request&, httplib::Response&)>;
    // The outer lambda is used only during Mount and may capture by reference; the inner one stays
    // with the server, so it copies what it needs. The status is left alone on success, which lets
    // a maker set its own, as the frames route does with 400.
    auto page = [&](const std::string& pattern, bool api, TMaker make) {
        server.Get(pattern,
            [this, api, make](const httplib::Request& request, httplib::Response& response) {
                TServedHill* hill = Find(request.matches[1]);
                std::string body;
                // The temporary shared pointer lives until make returns, so the view and any row a
                // maker points to in it stay valid throughout.
                if (hill)
                    body = make(*hill->View(), request, response);
                if (body.empty()) {
                    Answer(response, 404,
                        api ? ErrorJson(404, hill ? "no such page" : "no such hill")
                            : ErrorPage(404, hill ? "no such page" : "no such hill"),
                        api ? Json : Html);
                    return;
                }
                // A maker that set its own type, such as the feed, gets only its body filled in,
                // since set_content would put the default type in.
                if (response.get_header_value("Content-Type").empty())
                    response.set_content(body, api ? Json : Html);
                else
                    response.body = body;
            });
    };
    auto program = [](const TView& view, const httplib::Request& request) {
        // The route lets through 19 digits, which can exceed an int64_t: 9999999999999999999 is
        // refused here against INT64_MAX before the cast, and ends as a 404 like an unknown
        // number.
        const auto id = ParseNumber(request.matches[2], 1, INT64_MAX);
        return id ? view.Program(int64_t(*id)) : nullptr;
    };
    auto entry = [](const TView& view, const httplib::Request& request) {
        const auto id = ParseNumber(request.matches[2], 1, INT64_MAX);
        return id ? view.Entry(int64_t(*id)) : nullptr;
    };
    server.Get("/" + name, [](const httplib::Request& request, httplib::Response& response) {
        response.set_redirect(request.path + "/");
    });
    page("/" + name + "/", false,
        [](const TView& view, const auto&, auto&) { return view.StandingsPage; });
    page("/" + name + "/programs/([0-9]{1,19})", false,
        [=](const TView& view, const auto& request, auto&) {
            const hill::TProgramRow* p = program(view, request);
            return p ? ProgramPage(view, *p) : std::string();
        });
    page("/" + name + "/programs/([0-9]{1,19})\\.prg", false,
        [=](const TView& view, const auto& request, auto& response) {
            const hill::TProgramRow* p = program(view, request);
            if (!p)
                return std::string();
            // The download is named by the program's number, so no text from a submitter gets into
            // the header.
            response.set_header("Content-Disposition",
                "attachment; filename=\"" + std::to_string(p->Id) + ".prg\"");
            response.set_header("Content-Type", "text/plain; charset=utf-8");
            // An empty program still exists, so it is sent as a single line break; an empty text
            // would be answered as 404.
            return p->Text.empty() ? std::string("\n") : p->Text;
        });
    page("/" + name + "/queue", false,
        [](const TView& view, const auto&, auto&) { return QueuePage(view); });
    page("/" + name + "/queue/([0-9]{1,19})", false,
        [=](const TView& view, const auto& request, auto&) {
            const hill::TQueueRow* e = entry(view, request);
            return e ? EntryPage(view, *e) : std::string();
        });
    page("/" + name + "/settings", false,
        [](const TView& view, const auto&, auto&) { return SettingsPage(view); });
    page("/" + name + "/events.atom", false,
        [](const TView& view, const auto& request, auto& response) {
            response.set_header("Content-Type", "application/atom+xml; charset=utf-8");
            const std::string host = request.get_header_value("Host");
            return EventsFeed(view, "http://" + (host.empty() ? std::string("localhost") : host));
        });
    page("/" + name + "/submit", false, [](const TView& view, const auto& request, auto& response) {
        TFormFill fill;
        fill.Token = FormToken(request);
        // An existing token is used again, so opening the form in a second tab doesn't spoil the
        // one already open in the first.
        if (fill.Token.empty()) {
            fill.Token = NewToken();
            response.set_header("Set-Cookie",
                std::string(Cookie) + "=" + fill.Token + "; Path=/; HttpOnly; SameSite=Strict");
        }
        return SubmitPage(view, fill);
    });
    auto pairing = [](const TView& view, const std::string& text) -> const hill::TPairingRow* {
        const auto id = ParseNumber(text, 1, INT64_MAX);
        if (!id)
            return nullptr;
        for (const hill::TPairingRow& p : view.Pairings)
            if (p.Id == int64_t(*id))
                return &p;
        return nullptr;
    };
    page("/" + name + "/watch/([0-9]{1,19})/([0-9]{1,19})", false,
        [=](const TView& view, const auto& request, auto&) {
            const hill::TPairingRow* p = pairing(view, request.matches[2]);
            // Rounds count from 1 to the pairing's own number of rounds; a round outside that is a
            // 404, not an empty viewer.
            const auto round = p ? ParseNumber(request.matches[3], 1, p->Rounds) : std::nullopt;
            return round ? ViewerPage(view, *p, *round) : std::string();
        });
    page("/" + name + "/watch/([0-9]{1,19})", false,
        [=](const TView& view, const auto& request, auto& response) {
            // The program page's form asks for a round by number.
            const hill::TPairingRow* p = pairing(view, request.matches[2]);
            const auto round = p && request.has_param("round")
                ? ParseNumber(request.get_param_value("round"), 1, p->Rounds)
                : std::nullopt;
            if (!round)
                return std::string();
            // The address is rebuilt from parsed numbers, so a round asked for as "007" leads to
            // the page of round 7.
            response.set_redirect(
                "/" + view.Name + "/watch/" + std::to_string(p->Id) + "/" + std::to_string(*round));
            // The text only has to be non-empty, so that page doesn't turn the redirect into a
            // 404.
            return std::string("redirected");
        });

    // 2. The JSON twins.
    const std::string api = "/api/" + name;
    page(api + "/standings", true,
        [](const TView& view, const auto&, auto&) { return StandingsJson(view); });
    page(api + "/programs/([0-9]{1,19})", true, [=](const TView& view, const auto& request, auto&) {
        const hill::TProgramRow* p = program(view, request);
        return p ? ProgramJson(view, *p) : std::string();
    });
    page(api + "/queue", true,
        [](const TView& view, const auto&, auto&) { return QueueJson(view); });
    page(api + "/queue/([0-9]{1,19})", true, [=](const TView& view, const auto& request, auto&) {
        const hill::TQueueRow* e = entry(view, request);
        return e ? EntryJson(view, *e) : std::string();
    });
    page(api + "/events", true,
        [](const TView& view, const auto&, auto&) { return EventsJson(view); });
    page(api + "/settings", true,
        [](const TView& view, const auto&, auto&) { return SettingsJson(view); });
    page(api + "/frames/([0-9]{1,19})/([0-9]{1,19})", true,
        [=](const TView& view, const auto& request, auto& response) {
            const hill::TPairingRow* p = pairing(view, request.matches[2]);
            const auto round = p ? ParseNumber(request.matches[3], 1, p->Rounds) : std::nullopt;
            if (!round)
                return std::string();
            // A missing parameter takes its default, while one that is present but malformed or
            // out of range gives nullopt and so a 400; the two cases must stay apart.
            const auto from = request.has_param("from")
                ? ParseNumber(request.get_param_value("from"), 0, uint64_t(p->MaxCycles))
                : std::optional<uint64_t>(0);
            const auto count = request.has_param("count")
                ? ParseNumber(request.get_param_value("count"), 1, uint64_t(MostFrames))
                : std::optional<uint64_t>(1000);
            if (!from || !count) {
                response.status = 400;
                return ErrorJson(400,
                    "from is a cycle from 0 to " + std::to_string(p->MaxCycles)
                        + ", count from 1 to " + std::to_string(MostFrames));
            }
            const hill::TProgramRow* first = view.Program(p->First);
            const hill::TProgramRow* second = view.Program(p->Second);
            if (!first || !second)
                return std::string();
            // Set only once the round and both programs are found, so that errors aren't given a
            // day's caching. The frames are made from the stored pairing, its programs and the
            // numbers in the URL.
            response.set_header("Cache-Control", "max-age=86400");
            // Each round has its own seed, counted up from the pairing's: with Seed 500, round 1
            // uses 500 and round 3 uses 502.
            return RoundFrames(hill::ParseText(first->Text), hill::ParseText(second->Text),
                p->Seed + *round - 1, p->MaxCycles, int32_t(*from), int32_t(*count));
        });

    // 3. Submissions, from the form and from scripts.
    server.Post("/" + name + "/submit",
        [this](const httplib::Request& request, httplib::Response& response) {
            Submit(request, response, false);
        });
    server.Post(
        api + "/submit", [this](const httplib::Request& request, httplib::Response& response) {
            Submit(request, response, true);
        });

    // 4. What no route answers, and what the parser refused, as a page or as JSON.
    server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
        // An answer that already has a body, such as a refused submission or a page's own 404,
        // keeps its more exact message.
        if (!response.body.empty())
            return;
        const bool api = request.path.rfind("/api/", 0) == 0;
        const int status = response.status;
        const std::string message = status == 404 ? "no such page"
            : status == 413                       ? "the request is larger than 64 KiB"
            : status == 414                       ? "the address is too long"
            : status == 405                       ? "this page takes no such request"
            : status == 400                       ? "a request this server does not understand"
                                                  : "the request could not be served";
        response.set_content(
            api ? ErrorJson(status, message) : ErrorPage(status, message), api ? Json : Html);
    });
    server.set_exception_handler([this, log](const httplib::Request&, httplib::Response& response,
                                     std::exception_ptr error) {
        std::string what = "unknown error";
        try {
            // Rethrowing is the way to get at the exception's text; something not derived from
            // std::exception keeps "unknown error".
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        {
            // The block frees the log before the answer is made. The details go to the log only,
            // and the client gets a general message.
            const std::lock_guard<std::mutex> hold(LogLock);
            std::fprintf(log, "ternox-hill: serve: %s\n", Printable(what).c_str());
        }
        response.status = 500;
        response.set_content(ErrorPage(500, "the server failed to answer; try again"), Html);
    });
    server.set_logger([this, log](
                          const httplib::Request& request, const httplib::Response& response) {
        // One lock for the whole line keeps lines from different threads whole and in turn with
        // FlushLog. The path comes from the client, so it goes through Printable.
        const std::lock_guard<std::mutex> hold(LogLock);
        std::fprintf(log, "%s %s %s %d\n", Printable(request.remote_addr).c_str(),
            Printable(request.method).c_str(), Printable(request.path).c_str(), response.status);
    });
}

} // namespace ternox::server
