#pragma once

#include "game/commands.h"
#include "platform/file_watcher.h"
#include "platform/open_dialog.h"
#include "platform/timer.h"

#include <optional>
#include <string>

namespace ternox::ui {

// A window timer as the game's commands see it.
class TGameTimer final : public game::TTimer {
public:
    explicit TGameTimer(platform::TTimer& timer)
        : Timer(timer)
    {
    }
    bool Enabled() const override { return Timer.Enabled(); }
    void SetEnabled(bool enabled) override { Timer.SetEnabled(enabled); }
    int Interval() const override { return Timer.Interval(); }
    void SetInterval(int milliseconds) override { Timer.SetInterval(milliseconds); }

private:
    platform::TTimer& Timer;
};

// The window's file-open dialog as the game's open command sees it.
class TGameOpenDialog final : public game::TOpenDialog {
public:
    explicit TGameOpenDialog(platform::TOpenDialog& dialog)
        : Dialog(dialog)
    {
    }
    std::optional<std::string> Run(const std::string& initialFolder) override
    {
        return Dialog.Run(initialFolder);
    }

private:
    platform::TOpenDialog& Dialog;
};

// The window's file watcher as the game's edit loop sees it.
class TGameFileWatch final : public game::TFileWatch {
public:
    explicit TGameFileWatch(platform::TFileWatcher& watcher)
        : Watcher(watcher)
    {
    }
    void Watch(const std::string& file) override { Watcher.Watch(file); }
    void ForgetAll() override { Watcher.UnwatchAll(); }

private:
    platform::TFileWatcher& Watcher;
};

} // namespace ternox::ui
