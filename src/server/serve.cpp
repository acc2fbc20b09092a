/*
 * Parses the command line, opens the hill files and runs the HTTP server on the calling thread
 * beside two more: a worker that fights queued programs and a thread that waits for signals. The
 * site is given poke to wake the worker, and all three threads share the stop flag. The order of
 * the steps matters: signals are blocked before threads start, the port is bound before the
 * address is printed, and at the end the worker is joined before the signal thread is let go. Main
 * turns what is thrown into exit statuses.
 */
#include "serve.h"

#include "hill/arguments.h"
#include "site.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <pthread.h>
#include <regex>
#include <thread>

namespace ternox::server {

namespace {

std::string HelpText()
{
    return "Usage: ternox-hill serve HILL.db... [--listen ADDR:PORT] [--jobs J | --shards N "
           "--slurm]\n"
           "                         [--queue N] [--rate N] [--request-seconds S]\n"
           "Serves each hill (made by ternox-hill init) over HTTP at /NAME/, NAME the file's\n"
           "name without its extension: standings, programs, the queue and events, settings,\n"
           "a submit form, a viewer for every round, and their JSON under /api/. A worker\n"
           "fights the queued programs in the order they came, as ternox-hill add does.\n"
           "\n"
           "  --listen ADDR:PORT  where to listen (default 127.0.0.1:8080; port 0: any free\n"
           "                      one, said on standard output); another address than the\n"
           "                      loopback is for a reverse proxy in front of it\n"
           "  --jobs J            battles fought in parallel (default: one per core)\n"
           "  --shards N          with --slurm: each challenge's battles on a Slurm cluster\n"
           "  --queue N           programs that may wait (default 100); more: 503\n"
           "  --rate N            submissions a minute from one address (default 6); more: 429\n"
           "  --request-seconds S a client has S seconds to send a whole request (default 10);\n"
           "                      one that trickles its bytes is dropped\n"
           "  --help              show this help and stop\n"
           "\n"
           "It stops on SIGTERM or SIGINT: the requests under way are answered, and a challenge\n"
           "in progress is abandoned and fought again at the next start.\n"
           "Exit status: 0 stopped, 1 a hill could not be opened or the address taken, 2 a bad\n"
           "command line.\n";
}

struct TListen {
    std::string Host;
    int Port = 8080;
};

TListen ParseListen(const std::string& text)
{
    // The last colon parts host from port, so an IPv6 host keeps its own: "[::1]:8080" gives "::1"
    // and 8080, the brackets cut off below. An empty host, as in ":8080", is refused.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw hill::TUsageError("--listen wants ADDR:PORT, as 127.0.0.1:8080, not '" + text + "'");
    TListen listen;
    listen.Host = text.substr(0, colon);
    if (listen.Host.size() > 2 && listen.Host.front() == '[' && listen.Host.back() == ']')
        listen.Host = listen.Host.substr(1, listen.Host.size() - 2);
    listen.Port = int(hill::ParseNumber("--listen's port", text.substr(colon + 1), 0, 65535));
    return listen;
}

std::string HillNameOf(const std::string& path)
{
    // Only the last extension goes: "hills/big.db" is served as "big", while "a.b.db" gives "a.b",
    // which the pattern in Serve refuses for its dot.
    return std::filesystem::path(path).stem().string();
}

int Serve(const hill::TArguments& arguments, std::FILE* out, std::FILE* err)
{
    if (arguments.Flags.count("--help")) {
        hill::Write(out, HelpText());
        return 0;
    }
    hill::WantWords(arguments, 1, 64, "hill files: ternox-hill serve HILL.db...");
    // The fallback is returned without a range check. That is how --jobs can yield 0 for "not
    // given" although the least a user may type is 1.
    auto value = [&](const char* option, uint64_t least, uint64_t most, uint64_t fallback) {
        const auto found = arguments.Values.find(option);
        return found == arguments.Values.end()
            ? fallback
            : hill::ParseNumber(option, found->second, least, most);
    };
    const auto listenText = arguments.Values.find("--listen");
    const std::string address
        = listenText == arguments.Values.end() ? "127.0.0.1:8080" : listenText->second;
    const TListen listen = ParseListen(address);
    hill::TFightPlace place;
    place.Jobs = unsigned(value("--jobs", 1, 256, 0));
    if (arguments.Values.count("--shards") != arguments.Flags.count("--slurm"))
        throw hill::TUsageError("--shards N and --slurm go together");
    if (arguments.Flags.count("--slurm")) {
        if (arguments.Values.count("--jobs"))
            throw hill::TUsageError("--jobs is for battles fought here, not with --slurm");
        place.SlurmShards = value("--shards", 1, 100000, 1);
    }
    // The limit is handed to each hill, not shared: two hills with --queue 100 may hold 200
    // waiting programs between them.
    const size_t mostQueued = size_t(value("--queue", 1, 100000, 100));
    TSiteOptions options;
    options.SubmissionsAMinute = size_t(value("--rate", 1, 100000, 6));

    // 1. Every hill opened, each with a name of its own that a link may hold.
    const std::regex plain("[A-Za-z0-9_-]{1,40}");
    std::vector<std::unique_ptr<TServedHill>> hills;
    for (const std::string& path : arguments.Words) {
        const std::string name = HillNameOf(path);
        if (!std::regex_match(name, plain) || name == "api" || name == "static")
            throw hill::TUsageError(path
                + ": a served hill's file name, less its extension, is "
                  "its name in links: 1 to 40 letters, digits, - or _, "
                  "and not api or static");
        // Files in different directories can share a stem: a/big.db and b/big.db would both be
        // /big/. The clash is found before the second file is opened.
        for (const auto& other : hills)
            if (other->View()->Name == name)
                throw hill::TUsageError(path + ": another hill is served as " + name);
        hills.push_back(std::make_unique<TServedHill>(path, name, mostQueued));
    }

    // 2. SIGTERM and SIGINT are taken by one thread of their own, in every other blocked.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    // A thread inherits the signal mask of the one that starts it, so this must come before any
    // thread is started below. One with SIGTERM unblocked could receive it, and the default action
    // would end the process at once.
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    // Otherwise a write to a connection the client has closed could kill the whole process.
    std::signal(SIGPIPE, SIG_IGN);

    std::mutex wakeLock;
    std::condition_variable wake;
    std::atomic<bool> stop = false, fighting = false;
    bool woken = false; // a submission came since the worker last looked
    // The flag is set under the lock the worker waits with, so a wake cannot slip in between its
    // check and its sleep. One that comes during a fight stays in woken, and the next wait returns
    // at once.
    auto poke = [&] {
        const std::lock_guard<std::mutex> hold(wakeLock);
        woken = true;
        wake.notify_all();
    };
    // The log is written in blocks, and flushed by the worker at least once a second: a line
    // a request must not cost a write of its own.
    struct TBufferedLog {
        std::FILE* File;
        std::vector<char> Buffer = std::vector<char>(size_t(1) << 16);
        explicit TBufferedLog(std::FILE* file)
            : File(file)
        {
            std::setvbuf(File, Buffer.data(), _IOFBF, Buffer.size());
        }
        ~TBufferedLog()
        {
            // The stream outlives this object, so it is emptied and taken off the buffer before
            // the vector is freed. Main may still write an error to it after an exception has
            // unwound Serve.
            std::fflush(File);
            std::setvbuf(File, nullptr, _IONBF, 0);
        }
    } bufferedLog(err);
    TSite site(hills, options, poke);
    TLimits limits;
    limits.RequestTime = std::chrono::seconds(value("--request-seconds", 1, 3600, 10));
    TBoundedServer server(limits);
    site.Mount(server, err);
    // Bound before the threads start: an exception leaving Serve past a running std::thread would
    // end in std::terminate and not reach Main.
    const int port = server.Bind(listen.Host, listen.Port);
    if (port < 0)
        throw hill::THillError(
            "cannot listen on " + address + " (the address is taken, or not this machine's)");
    const bool v6 = listen.Host.find(':') != std::string::npos;
    std::string names;
    for (const auto& hill : hills)
        names += " /" + hill->View()->Name + "/";
    hill::Write(out,
        "ternox-hill: serving at http://" + (v6 ? "[" + listen.Host + "]" : listen.Host) + ":"
            + std::to_string(port) + "/ the hills" + names + "\n");
    std::fflush(out);

    // 3. The worker: the oldest waiting program of any hill, fought with every core; between
    // challenges it looks for adds from the command line.
    std::thread worker([&] {
        while (!stop) {
            site.FlushLog();
            TServedHill* next = nullptr;
            std::string oldest;
            for (const auto& hill : hills) {
                hill->Refresh();
                // ISO 8601 times written alike sort as text in order of time, so comparing strings
                // finds the earliest. On a tie the hill named first on the command line goes
                // first.
                if (const auto waiting = hill->OldestWaiting())
                    if (!next || *waiting < oldest) {
                        next = hill.get();
                        oldest = *waiting;
                    }
            }
            if (next) {
                fighting = true;
                try {
                    next->FightNext(
                        hill::TFightPlace { place.Jobs, place.SlurmShards, next->Path() });
                } catch (const std::exception& error) {
                    std::fprintf(
                        err, "ternox-hill: serve: %s: %s\n", next->Path().c_str(), error.what());
                    // After a failure the entry may still be first in the queue, so the pause
                    // keeps a lasting error from spinning and flooding the log. Only stop cuts it
                    // short; a new submission does not.
                    std::unique_lock<std::mutex> hold(wakeLock);
                    wake.wait_for(hold, std::chrono::seconds(5), [&] { return stop.load(); });
                }
                fighting = false;
                continue;
            }
            std::unique_lock<std::mutex> hold(wakeLock);
            // An idle worker sleeps a second at most, which bounds how late it sees an add from
            // the command line and how long log lines sit in the buffer.
            wake.wait_for(hold, std::chrono::seconds(1), [&] { return stop || woken; });
            woken = false;
        }
    });
    std::atomic<bool> quitting = false; // the server is done: the signal thread only ends
    std::thread signals([&] {
        int signal = 0;
        // Blocked signals stay pending, so one sent before this thread got here is still taken.
        sigwait(&stopping, &signal);
        if (quitting)
            return;
        stop = true;
        server.stop();
    });

    // 4. Served until a signal; then the worker is let go. A challenge in progress is
    // abandoned: nothing of it was written, its entry still waits, and the next start
    // fights it again. The hills' locks are taken first, so no write is cut short.
    server.listen_after_bind();
    // Set here as well, for a listen that ended without a signal. The flag alone wakes nobody; the
    // poke ends an idle worker's wait.
    stop = true;
    poke();
    if (fighting) {
        // FightNext writes to the file only under its hill's lock. With all of them held the
        // worker is between writes and cannot begin another before the process ends.
        std::vector<std::unique_lock<std::mutex>> held;
        for (const auto& hill : hills)
            held.push_back(hill->HoldWrites());
        std::fprintf(err,
            "ternox-hill: serve: stopped; the challenge in progress is fought "
            "again at the next start\n");
        std::fflush(err);
        std::fflush(out);
        // Joining the worker would mean waiting for the whole challenge. _Exit leaves its thread
        // where it is and runs no destructors, hence the flushes by hand just before.
        std::_Exit(0);
    }
    worker.join();
    // Set before the signal is sent, so the thread returns without calling stop on the server
    // again. If a real signal has ended it already, its handle is still valid, as it has not been
    // joined.
    quitting = true;
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    site.FlushLog();
    std::fprintf(err, "ternox-hill: serve: stopped\n");
    return 0;
}

} // namespace

int Main(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err)
{
    try {
        // Parsing stands inside the try too, so a bad option ends with status 2 just as a bad
        // value found in Serve does.
        return Serve(
            hill::ParseArguments(arguments,
                { "--listen", "--jobs", "--shards", "--queue", "--rate", "--request-seconds" },
                { "--slurm", "--help" }),
            out, err);
    } catch (const hill::TUsageError& error) {
        std::fprintf(err, "ternox-hill: %s\nTry 'ternox-hill serve --help'.\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(err, "ternox-hill: %s\n", error.what());
        return 1;
    }
}

} // namespace ternox::server
