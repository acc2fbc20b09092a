#pragma once

// The served hills' routes: pages, their JSON under /api/, the submit form and the viewer's
// frames, each request checked against its limits before it is served.
#include "bounded_server.h"
#include "served_hill.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ternox::server {

struct TSiteOptions {
    size_t SubmissionsAMinute = 6; // from one address; more are answered 429
};

// How many submissions each address made in the last minute.
class TRateLimit {
public:
    explicit TRateLimit(size_t most)
        : Most(most)
    {
    }
    // Counts one from `address`; 0 when it is taken, else the seconds to wait.
    int Take(const std::string& address);

private:
    using TClock = std::chrono::steady_clock;
    size_t Most;
    std::mutex Lock;
    std::map<std::string, std::deque<TClock::time_point>> Recent;
};

class TSite {
public:
    TSite(std::vector<std::unique_ptr<TServedHill>>& hills, const TSiteOptions& options,
        std::function<void()> submitted);

    // Adds the routes, the error pages, the headers every answer carries and the log.
    void Mount(httplib::Server& server, std::FILE* log);
    // Writes out what the log holds.
    void FlushLog();

private:
    TServedHill* Find(const std::string& name);
    void Submit(const httplib::Request& request, httplib::Response& response, bool api);

    std::vector<std::unique_ptr<TServedHill>>& Hills;
    TSiteOptions Options;
    std::function<void()> Submitted;
    TSecrets Secrets;
    TRateLimit Rate;
    std::mutex LogLock;
    std::FILE* Log = nullptr;
};

} // namespace ternox::server
