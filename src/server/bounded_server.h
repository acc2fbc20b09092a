#pragma once

// An HTTP server whose every connection is bounded: a request must arrive whole within its
// time and its bytes, a write must find room within its time, and a connection serves a
// limited number of requests. cpp-httplib parses the requests; this class only feeds it the
// bytes of a connection through a stream that keeps those bounds.
#include <chrono>
#include <cstddef>
#include <httplib.h>

namespace ternox::server {

struct TLimits {
    size_t MostBody = 64 * 1024; // a request's body: a program and its form
    size_t MostHead = 16 * 1024; // the request line and the headers together
    std::chrono::milliseconds RequestTime { 10000 }; // to send a whole request, from its first byte
    std::chrono::milliseconds IdleTime { 5000 }; // a kept connection waits this long for the next
    std::chrono::milliseconds WriteTime {
        5000
    }; // a reader that takes no bytes this long is dropped
    size_t RequestsAConnection = 100;
    size_t Threads = 128; // connections served at once
};

class TBoundedServer : public httplib::Server {
public:
    explicit TBoundedServer(const TLimits& limits);

    // Binds to `host` and `port` (0: any free port) and listens with a backlog that a burst of
    // new connections does not overflow; the port bound, or -1.
    int Bind(const std::string& host, int port);

private:
    bool process_and_close_socket(socket_t sock) override;

    TLimits Limits;
};

} // namespace ternox::server
