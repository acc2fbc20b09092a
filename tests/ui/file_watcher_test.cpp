#include "platform/file_watcher.h"
#include "support/temp_dir.h"

#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using ternox::platform::TFileWatcher;
using ternox::tests::TTempDir;

constexpr int Quiet = 50; // ms the files stand still before the handler is called

// Runs the event loop until `done` holds or `milliseconds` have passed; whether it holds.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 3000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds)
        QTest::qWait(10);
    return done();
}

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The ways editors save a file.
struct TSave {
    const char* Name;
    std::function<void(const std::string& path, const std::string& text)> Save;
};

const TSave Saves[] = {
    { "in place", Write },
    { "a new file renamed over the old",
        [](const std::string& path, const std::string& text) {
            Write(path + ".tmp", text);
            std::filesystem::rename(path + ".tmp", path);
        } },
    { "the old file moved away, a new one written",
        [](const std::string& path, const std::string& text) {
            std::filesystem::rename(path, path + "~");
            Write(path, text);
            std::filesystem::remove(path + "~");
        } },
    { "deleted and written anew",
        [](const std::string& path, const std::string& text) {
            std::filesystem::remove(path);
            QTest::qWait(Quiet / 5); // the watcher sees the file gone for a moment
            Write(path, text);
        } },
};

TEST(FileWatcher, everyWayOfSavingCallsTheHandlerOnceASaveAndTheWatchSurvivesIt)
{
    for (const TSave& save : Saves) {
        SCOPED_TRACE(save.Name);
        TTempDir dir;
        const std::string path = dir.Write("hunter.prg", "Hunter\nscn\n");
        TFileWatcher watcher(Quiet);
        int calls = 0;
        watcher.SetOnChange([&](const std::vector<std::string>& changed) {
            ++calls;
            EXPECT_EQ(changed, std::vector { path });
        });
        watcher.Watch(path);
        // A save in place between two: the file the name leads to after a rename is watched.
        for (int round = 1; round <= 3; ++round) {
            const std::string text = "Hunter\nscn\nkll\n" + std::string(size_t(round), '\n');
            if (round == 2)
                Write(path, text);
            else
                save.Save(path, text);
            EXPECT_TRUE(WaitFor([&] { return calls >= round; })) << "save " << round;
            QTest::qWait(4 * Quiet); // and no second call for the same save
            EXPECT_EQ(calls, round) << "save " << round;
        }
    }
}

TEST(FileWatcher, writesInQuickSuccessionEndInOneCall)
{
    TTempDir dir;
    const std::string path = dir.Write("a.prg", "A\n");
    TFileWatcher watcher(Quiet);
    int calls = 0;
    watcher.SetOnChange([&](const std::vector<std::string>&) { ++calls; });
    watcher.Watch(path);
    for (int i = 0; i < 8; ++i) {
        Write(path, "A\n" + std::string(size_t(i), '\n'));
        QTest::qWait(Quiet / 5);
    }
    EXPECT_TRUE(WaitFor([&] { return calls > 0; }));
    QTest::qWait(4 * Quiet);
    EXPECT_EQ(calls, 1);
}

TEST(FileWatcher, otherFilesOfTheFolderAndForgottenFilesCallNothing)
{
    TTempDir dir;
    const std::string watched = dir.Write("a.prg", "A\n");
    const std::string other = dir.Write("b.prg", "B\n");
    TFileWatcher watcher(Quiet);
    int calls = 0;
    watcher.SetOnChange([&](const std::vector<std::string>&) { ++calls; });
    watcher.Watch(watched);
    // An editor's swap and backup files come and go beside the file.
    Write(other, "B\nmov\n");
    Write(dir.Path + "/.a.prg.swp", "swap");
    std::filesystem::remove(dir.Path + "/.a.prg.swp");
    QTest::qWait(6 * Quiet);
    EXPECT_EQ(calls, 0);

    watcher.Watch(other);
    watcher.UnwatchAll();
    Write(watched, "A\nmov\n");
    Write(other, "B\nkll\n");
    QTest::qWait(6 * Quiet);
    EXPECT_EQ(calls, 0);

    watcher.Watch(other); // watched again, from its state now
    Write(other, "B\ntrn 1\n");
    EXPECT_TRUE(WaitFor([&] { return calls == 1; }));
}

TEST(FileWatcher, aChangeIsToldByEveryNameTheFileWasWatchedUnder)
{
    TTempDir dir;
    const std::string path = dir.Write("a.prg", "A\n");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path);
    TFileWatcher watcher(Quiet);
    std::vector<std::string> names;
    watcher.SetOnChange([&](const std::vector<std::string>& changed) { names = changed; });
    watcher.Watch("a.prg");
    watcher.Watch(path); // the same file by another name
    watcher.Watch("a.prg");
    std::filesystem::current_path(before); // the watch holds the file, not the folder then
    Write(path, "A\nmov\n");
    EXPECT_TRUE(WaitFor([&] { return !names.empty(); }));
    EXPECT_EQ(names, (std::vector<std::string> { "a.prg", path }));
}

} // namespace
