#include "bounded_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ternox::server {

namespace {

using TClock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events`, at most `wait`: true when it is.
bool WaitFor(int fd, short events, std::chrono::milliseconds wait)
{
    const TClock::time_point until = TClock::now() + wait;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(until - TClock::now());
        if (left.count() <= 0)
            return false;
        pollfd one { fd, events, 0 };
        const int ready = ::poll(&one, 1, int(left.count()));
        if (ready > 0)
            return (one.revents & (events | POLLHUP | POLLERR)) != 0;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

std::string Address(const sockaddr_storage& address, socklen_t length, int& port)
{
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host,
            service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV)
        != 0)
        return {};
    port = std::atoi(service);
    return host;
}

// A connection's bytes for cpp-httplib, read through a buffer (its parser takes a request a
// byte at a time) within the request's deadline and byte budget, so that a client that
// trickles its request or sends too much reads as a closed connection; and an answer written
// through a buffer too (the parser writes it a header at a time), sent whole when the request
// is served, or whenever the stream would wait for the client.
class TBoundedStream final : public httplib::Stream {
public:
    TBoundedStream(int fd, const TLimits& limits)
        : Fd(fd)
        , Limits(limits)
    {
    }

    // Waits at most `wait` for the next request's first bytes.
    bool Await(std::chrono::milliseconds wait)
    {
        // A kept connection's next request is not there yet as the answer leaves: wait first.
        return HasBuffered() || (WaitFor(Fd, POLLIN, wait) && Fill(TClock::now() + wait));
    }
    void StartRequest()
    {
        Deadline = TClock::now() + Limits.RequestTime;
        // Bytes a client sent ahead count towards the request they belong to.
        Taken = End - Next;
    }
    bool HasBuffered() const { return Next < End; }
    // The request ran out of time or bytes, or the client stopped reading: the connection
    // serves no more.
    bool Spent() const { return Over || Broken; }

    // Sends what the answer holds so far; false when the client does not take it in time.
    bool Flush()
    {
        size_t sent = 0;
        while (!Broken && sent < Out.size()) {
            const ssize_t n
                = ::send(Fd, Out.data() + sent, Out.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += size_t(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!WaitFor(Fd, POLLOUT, Limits.WriteTime))
                    Broken = true;
            } else
                Broken = true;
        }
        Out.clear();
        return !Broken;
    }

    bool is_readable() const override
    {
        return HasBuffered()
            || WaitFor(Fd, POLLIN,
                std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()));
    }
    bool is_writable() const override { return !Broken; }

    ssize_t read(char* ptr, size_t size) override
    {
        if (!HasBuffered()) {
            // What is owed the client goes first: it may wait for it ("100 Continue").
            if (Over || (!Out.empty() && !Flush()) || !Fill(Deadline)) {
                Over = true;
                return -1;
            }
        }
        const size_t n = std::min(size, End - Next);
        std::copy(Buffer + Next, Buffer + Next + n, ptr);
        Next += n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (Broken)
            return -1;
        Out.append(ptr, size);
        if (Out.size() >= 64 * 1024 && !Flush())
            return -1;
        return ssize_t(size);
    }

    // Both ends, asked for with every request, are looked up once a connection.
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        if (!Remote) {
            sockaddr_storage address {};
            socklen_t length = sizeof address;
            Remote.emplace();
            if (::getpeername(Fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
                Remote->first = Address(address, length, Remote->second);
        }
        ip = Remote->first;
        port = Remote->second;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        if (!Local) {
            sockaddr_storage address {};
            socklen_t length = sizeof address;
            Local.emplace();
            if (::getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
                Local->first = Address(address, length, Local->second);
        }
        ip = Local->first;
        port = Local->second;
    }
    socket_t socket() const override { return Fd; }

private:
    // Reads what the connection has into the empty buffer, waiting until `until` at most:
    // false at the end of the connection, on an error, past `until` or past the budget.
    bool Fill(TClock::time_point until)
    {
        // The headers and the body, with room for the chunk the parser reads before it finds
        // a chunked body too large.
        const size_t budget = Limits.MostHead + 2 * Limits.MostBody;
        if (Taken >= budget)
            return false;
        for (;;) {
            const ssize_t got
                = ::recv(Fd, Buffer, std::min(sizeof Buffer, budget - Taken), MSG_DONTWAIT);
            if (got > 0) {
                Next = 0;
                End = size_t(got);
                Taken += size_t(got);
                return true;
            }
            if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                return false;
            if (errno != EINTR
                && !WaitFor(Fd, POLLIN,
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - TClock::now())))
                return false;
        }
    }

    int Fd;
    const TLimits& Limits;
    TClock::time_point Deadline = TClock::now();
    size_t Taken = 0; // bytes of this request read from the connection
    bool Over = false; // the request ran out of time or bytes
    bool Broken = false; // the client did not take the answer
    char Buffer[4096];
    size_t Next = 0, End = 0;
    std::string Out; // the answer, not yet sent
    mutable std::optional<std::pair<std::string, int>> Remote, Local; // address and port
};

} // namespace

TBoundedServer::TBoundedServer(const TLimits& limits)
    : Limits(limits)
{
    set_payload_max_length(limits.MostBody);
    // What the answers' Keep-Alive header tells the client.
    set_keep_alive_max_count(limits.RequestsAConnection);
    set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(limits.IdleTime).count());
    // A port another server holds is refused, not shared (cpp-httplib's own options would
    // share it with SO_REUSEPORT); a port left in TIME_WAIT by the last run is taken again.
    set_socket_options([](socket_t sock) {
        const int on = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    const size_t threads = limits.Threads;
    new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
}

int TBoundedServer::Bind(const std::string& host, int port)
{
    // cpp-httplib listens with a backlog of 5: past it, a client's connection waits a second
    // for its SYN to be sent again.
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    if (bound >= 0)
        ::listen(svr_sock_, SOMAXCONN);
    return bound;
}

bool TBoundedServer::process_and_close_socket(socket_t sock)
{
    // Answers go out at once, not held back to be joined with the next write.
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    TBoundedStream stream(sock, Limits);
    bool ok = true;
    for (size_t served = 0; ok && served < Limits.RequestsAConnection && is_running(); ++served) {
        // The first request comes within the request's time, the next within the idle time.
        if (!stream.Await(served == 0 ? Limits.RequestTime : Limits.IdleTime))
            break;
        stream.StartRequest();
        bool closed = false;
        ok = process_request(
            stream, served + 1 == Limits.RequestsAConnection, closed, [](httplib::Request&) {});
        if (!stream.Flush() || closed || stream.Spent())
            break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace ternox::server
