#pragma once

#include <QFileSystemWatcher>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ternox::platform {

// Watches files for saves. An editor that writes a file in place, one that writes a new file
// beside it and renames it over the old one, and one that moves the old file away and writes
// a new one all count, and so does a file removed. The events of one save (truncate, write,
// rename) end in one call of the handler, once the watched files have stood still for the
// quiet time; a file that has not changed since it was last seen calls nothing, whatever else
// happens in its folder.
class TFileWatcher final {
public:
    // The files that changed since the last call, by the names they were watched under.
    using TOnChange = std::function<void(const std::vector<std::string>& changed)>;

    explicit TFileWatcher(int quietMilliseconds = 200);

    // Watches `path` as it is now; a relative path names a file of the current folder.
    void Watch(const std::string& path);
    void UnwatchAll();
    void SetOnChange(TOnChange onChange) { OnChange = std::move(onChange); }

private:
    // What tells one save of a file from the next: the file the name leads to, and when and
    // how it was last written.
    struct TStamp {
        bool Exists = false;
        uint64_t Device = 0;
        uint64_t Inode = 0;
        int64_t Size = 0;
        int64_t Modified = 0; // nanoseconds
        int64_t Changed = 0; // nanoseconds: the inode's change, a rename or a chmod included

        friend bool operator==(const TStamp&, const TStamp&) = default;
    };
    static TStamp StampOf(const QString& path);

    void Look(); // after any event: a file whose stamp moved waits for the quiet time
    void Notify();

    QFileSystemWatcher Watcher;
    QTimer Quiet;
    struct TWatched {
        TStamp Stamp; // as last seen
        std::vector<std::string> Names; // as given to Watch
        bool Changed = false; // since the handler was last called
    };
    std::map<QString, TWatched> Files; // by absolute path
    TOnChange OnChange;
};

} // namespace ternox::platform
