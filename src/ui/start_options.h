#pragma once

#include "language.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ternox::ui {

// A command line the game cannot start with: one line on stderr, exit code 2, no window.
class TStartUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TStartAction { None, Run, Tournament };
enum class TStartSpeed { Unchanged, Normal, Fast };

// What the game does once its window is up: the programs to load into slots 1, 2, ..., the
// first battle's seed, and the buttons to press.
struct TStartOptions {
    std::optional<uint64_t> Seed; // battle r is seeded S + r - 1; the clock when not given
    TStartAction Action = TStartAction::None;
    TStartSpeed Speed = TStartSpeed::Unchanged;
    bool Paused = false; // the battle started by --run begins paused
    bool Watch = false; // the edit loop: programs are reloaded when their files are saved
    TLanguage Language = TLanguage::Russian; // chosen by ChooseLanguage when the game starts
    bool Help = false;
    bool Version = false;
    std::vector<std::string> Files;
};

TStartOptions ParseStartOptions(const std::vector<std::string>& arguments);

std::string StartHelpText();

} // namespace ternox::ui
