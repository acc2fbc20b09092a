#pragma once

// The window's timers, dialog and screen as the game's commands see them, for tests of the
// game layer: they only note what is asked of them.
#include "game/commands.h"

#include <optional>
#include <string>

namespace ternox::tests {

class TFakeTimer final : public game::TTimer {
public:
    bool Enabled() const override { return On; }
    void SetEnabled(bool enabled) override
    {
        if (enabled && !On)
            ++Periods;
        On = enabled;
    }
    int Interval() const override { return Milliseconds; }
    void SetInterval(int milliseconds) override
    {
        if (milliseconds != Milliseconds && On)
            ++Periods;
        Milliseconds = milliseconds;
    }

    bool On = false;
    int Milliseconds = 0;
    int Periods = 0; // fresh periods started
};

class TFakeDialog final : public game::TOpenDialog {
public:
    std::optional<std::string> Run(const std::string& initialFolder) override
    {
        ++Runs;
        Folder = initialFolder;
        return Answer;
    }
    std::optional<std::string> Answer;
    std::string Folder;
    int Runs = 0;
};

class TFakeScreen final : public game::TScreen {
public:
    void Redraw() override { ++Redraws; }
    int Redraws = 0;
};

} // namespace ternox::tests
