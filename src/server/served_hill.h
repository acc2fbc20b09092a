#pragma once

// One hill as the server keeps it: its file, written by one writer at a time, and a view of
// it that every page is made from. Readers take the view, never the file, so a page is served
// at once while a challenge fights or an add from the command line writes.
#include "secret.h"
#include "view.h"

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ternox::server {

// A submission as it came: a file's name and bytes, its author and secret.
struct TSubmission {
    std::string FileName; // a source when it ends in .tsm
    std::string Bytes;
    std::string Author;
    std::string Secret; // empty for none
};

// A submission refused before it was queued: the status to answer with, what to say, and the
// assembler's messages when it does not assemble.
class TRefusal : public std::runtime_error {
public:
    TRefusal(int status, const std::string& message, std::vector<std::string> diagnostics = {})
        : std::runtime_error(message)
        , Status(status)
        , Diagnostics(std::move(diagnostics))
    {
    }
    int Status;
    std::vector<std::string> Diagnostics;
};

class TServedHill {
public:
    TServedHill(const std::string& path, const std::string& name, size_t mostQueued);

    std::shared_ptr<const TView> View() const;

    // Stores `submission` in the queue, durably, and returns its entry's number; raises
    // TRefusal when it is not taken.
    int64_t Submit(const TSubmission& submission, TSecrets& secrets);

    // The submitted time of the oldest waiting entry, if any.
    std::optional<std::string> OldestWaiting() const;

    // Fights the oldest waiting entry as `ternox-hill add` fights a newcomer and records it
    // with its entry, in one transaction; false when none waits.
    bool FightNext(const hill::TFightPlace& place);

    // Reads the file again if another process wrote it.
    void Refresh();

    // Holds the file's lock: no write of this server is under way while it is held.
    std::unique_lock<std::mutex> HoldWrites() { return std::unique_lock<std::mutex>(FileLock); }

    const std::string& Path() const { return FilePath; }

private:
    void MakeView(); // with FileLock held

    std::string FilePath;
    std::string Name;
    size_t MostQueued;
    std::mutex FileLock;
    hill::THillFile File;
    int64_t SeenVersion = -1;
    int64_t Fighting = 0; // the entry being fought, for the view
    mutable std::mutex ViewLock;
    std::shared_ptr<const TView> Current;
};

} // namespace ternox::server
