#include "bounded_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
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
// byte at a time) and within the request's deadline and byte budget: a client that trickles
// its request or sends too much reads as a closed connection.
class TBoundedStream final : public httplib::Stream {
public:
    TBoundedStream(int fd, const TLimits& limits)
        : Fd(fd)
        , Limits(limits)
    {
    }

    void StartRequest()
    {
        Deadline = TClock::now() + Limits.RequestTime;
        // Bytes a client sent ahead count towards the request they belong to.
        Taken = End - Next;
    }
    bool HasBuffered() const { return Next < End; }
    // The request ran out of time or bytes: the connection serves no more.
    bool Spent() const { return Over; }

    bool is_readable() const override
    {
        return HasBuffered()
            || WaitFor(Fd, POLLIN,
                std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()));
    }
    bool is_writable() const override { return WaitFor(Fd, POLLOUT, Limits.WriteTime); }

    ssize_t read(char* ptr, size_t size) override
    {
        if (!HasBuffered()) {
            // The headers and the body, with room for the chunk the parser reads before it
            // finds a chunked body too large.
            const size_t budget = Limits.MostHead + 2 * Limits.MostBody;
            if (Taken >= budget || !is_readable()) {
                Over = true;
                return -1;
            }
            const ssize_t got = ::recv(Fd, Buffer, std::min(sizeof Buffer, budget - Taken), 0);
            if (got <= 0)
                return got;
            Next = 0;
            End = size_t(got);
            Taken += size_t(got);
        }
        const size_t n = std::min(size, End - Next);
        std::copy(Buffer + Next, Buffer + Next + n, ptr);
        Next += n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        return ::send(Fd, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        if (::getpeername(Fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            ip = Address(address, length, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        if (::getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            ip = Address(address, length, port);
    }
    socket_t socket() const override { return Fd; }

private:
    int Fd;
    const TLimits& Limits;
    TClock::time_point Deadline = TClock::now();
    size_t Taken = 0; // bytes of this request read from the connection
    bool Over = false;
    char Buffer[4096];
    size_t Next = 0, End = 0;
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
    const size_t threads = limits.Threads;
    new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
}

bool TBoundedServer::process_and_close_socket(socket_t sock)
{
    TBoundedStream stream(sock, Limits);
    bool ok = true;
    for (size_t served = 0; ok && served < Limits.RequestsAConnection && is_running(); ++served) {
        // The first request comes within the request's time, the next within the idle time.
        if (!stream.HasBuffered()
            && !WaitFor(sock, POLLIN, served == 0 ? Limits.RequestTime : Limits.IdleTime))
            break;
        stream.StartRequest();
        bool closed = false;
        ok = process_request(
            stream, served + 1 == Limits.RequestsAConnection, closed, [](httplib::Request&) {});
        if (closed || stream.Spent())
            break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace ternox::server
