/*
 * Turns raw file system events into one report per save. Whatever event arrives, Look compares the
 * stamp of each watched file with the one last seen, marks those that differ and restarts the
 * quiet timer. When the timer runs out, Notify gathers the marked names and calls the handler. The
 * timer and the watcher work through Qt's event loop, so nothing is reported unless it runs.
 */
#include "file_watcher.h"

#include "form.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <sys/stat.h>

namespace ternox::platform {

TFileWatcher::TFileWatcher(int quietMilliseconds)
{
    Quiet.setSingleShot(true);
    Quiet.setInterval(quietMilliseconds);
    QObject::connect(&Quiet, &QTimer::timeout, [this] { Notify(); });
    // A file renamed over or deleted leaves the watcher; its folder tells when it is back.
    QObject::connect(&Watcher, &QFileSystemWatcher::fileChanged, [this] { Look(); });
    QObject::connect(&Watcher, &QFileSystemWatcher::directoryChanged, [this] { Look(); });
}

TFileWatcher::TStamp TFileWatcher::StampOf(const QString& path)
{
    struct stat status { };
    // A file that cannot be read by stat gets the empty stamp, so vanishing and coming back both
    // count as changes.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return { true, uint64_t(status.st_dev), uint64_t(status.st_ino), int64_t(status.st_size),
        int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
        int64_t(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec };
}

void TFileWatcher::Watch(const std::string& path)
{
    const QFileInfo file(QFile::decodeName(QByteArray::fromStdString(path)));
    const QString absolute = file.absoluteFilePath();
    auto [watched, added] = Files.try_emplace(absolute);
    // One file may be watched under several names, say "a.ini" and "/work/a.ini" from inside
    // /work; it has one entry, and a change reports both.
    if (std::find(watched->second.Names.begin(), watched->second.Names.end(), path)
        == watched->second.Names.end())
        watched->second.Names.push_back(path);
    if (!added)
        return;
    // Taken before the watches are added, so a write that falls in between still differs from the
    // stamp at the next Look.
    watched->second.Stamp = StampOf(absolute);
    if (!Watcher.directories().contains(file.absolutePath()))
        Watcher.addPath(file.absolutePath());
    if (file.exists())
        Watcher.addPath(absolute);
}

void TFileWatcher::UnwatchAll()
{
    Files.clear();
    // A change still waiting for its quiet time is dropped with the files.
    Quiet.stop();
    if (!Watcher.files().isEmpty())
        Watcher.removePaths(Watcher.files());
    if (!Watcher.directories().isEmpty())
        Watcher.removePaths(Watcher.directories());
}

void TFileWatcher::Look()
{
    const QStringList watched = Watcher.files();
    for (auto& [path, file] : Files) {
        const TStamp now = StampOf(path);
        if (now.Exists && !watched.contains(path))
            Watcher.addPath(path); // the file the name now leads to
        // Only a moved stamp restarts the timer. With 200 ms of quiet, changes seen at 0, 50 and
        // 120 ms give one call at about 320 ms.
        if (now != file.Stamp) {
            file.Stamp = now;
            file.Changed = true;
            Quiet.start(); // again from the start: the save may go on
        }
    }
}

void TFileWatcher::Notify()
{
    std::vector<std::string> changed;
    for (auto& [path, file] : Files) {
        if (file.Changed)
            changed.insert(changed.end(), file.Names.begin(), file.Names.end());
        // Marks are cleared before the handler runs, so a handler that throws is not called again
        // for the same change.
        file.Changed = false;
    }
    if (!OnChange || changed.empty())
        return;
    try {
        OnChange(changed);
    } catch (const std::exception& error) {
        HandleException(error);
    }
}

} // namespace ternox::platform
