/*
 * Turns the command line's words into a TStartOptions and holds the text that --help prints. One
 * loop takes the words from a reader: operands are collected as files, and each option is checked
 * on its own and stored. Rules that join several words are checked after the loop, so the order of
 * the words doesn't matter to them. A broken rule throws TStartUsageError, which main turns into a
 * message and exit status 2 before any window exists.
 */
#include "start_options.h"

#include "engine/program.h"
#include "game/argument_words.h"

#include <charconv>
#include <set>

namespace ternox::ui {

// The arguments come without the program's own name. A throw leaves the caller with no half-filled
// options.
TStartOptions ParseStartOptions(const std::vector<std::string>& arguments)
{
    TStartOptions options;
    // Holds the names met so far, with -h stored as --help, so "-h --help" counts as the same
    // option twice.
    std::set<std::string> given;
    game::TArgumentReader reader(arguments);
    while (const std::optional<game::TArgumentWord> word = reader.Next()) {
        if (word->Operand) {
            // Files keep the order of the command line, which the help text promises as the order
            // of the slots.
            options.Files.push_back(word->Name);
            continue;
        }
        const std::string& argument = word->Name;
        const bool hasValue = word->HasValue;
        // Given twice, an option is a bad command line, as in the runner and the hill.
        if (!given.insert(argument == "-h" ? std::string("--help") : argument).second)
            throw TStartUsageError(argument + " is given twice");
        // Only --seed and --speed call this, so the reader is asked for a value just where an
        // option needs one.
        const auto take = [&]() {
            const std::optional<std::string> value = reader.Value(*word);
            if (!value)
                throw TStartUsageError(argument + " wants a value");
            return *value;
        };
        // The target changes only once a value has been ruled out.
        const auto flag = [&](bool& target) {
            if (hasValue)
                throw TStartUsageError(argument + " takes no value");
            target = true;
        };
        // A throwaway target: --run and --tournament need flag's check that no value is given, but
        // their result is kept in Action.
        bool set = false;
        if (argument == "--seed") {
            const std::string text = take();
            uint64_t seed = 0;
            const char* end = text.data() + text.size();
            // from_chars takes no leading space or sign for an unsigned number and stops at the
            // first character that is no digit. So "12x" parses as 12 but leaves rest at the x,
            // short of end, and is refused; "-1" fails at once, and 18446744073709551616, one past
            // the largest seed, reports out of range.
            const auto [rest, error] = std::from_chars(text.data(), end, seed);
            if (text.empty() || error != std::errc {} || rest != end)
                throw TStartUsageError(
                    "--seed wants a number from 0 to 2^64 - 1, not '" + text + "'");
            options.Seed = seed;
        } else if (argument == "--run" || argument == "--tournament") {
            flag(set);
            const TStartAction action
                = argument == "--run" ? TStartAction::Run : TStartAction::Tournament;
            // A repeated --run was already refused above, so a different action here means that
            // both options were given, in either order.
            if (options.Action != TStartAction::None && options.Action != action)
                throw TStartUsageError("--run and --tournament exclude each other");
            options.Action = action;
        } else if (argument == "--speed") {
            const std::string text = take();
            if (text == "normal")
                options.Speed = TStartSpeed::Normal;
            else if (text == "fast")
                options.Speed = TStartSpeed::Fast;
            else
                throw TStartUsageError("--speed wants normal or fast, not '" + text + "'");
        } else if (argument == "--paused") {
            flag(options.Paused);
        } else if (argument == "--watch") {
            flag(options.Watch);
        } else if (argument == "--help" || argument == "-h") {
            flag(options.Help);
        } else if (argument == "--version") {
            flag(options.Version);
        } else {
            // An option added to the chain above has to be added to this list too, or a
            // misspelling of it gets no suggestion.
            throw TStartUsageError("unknown option " + argument
                + game::DidYouMean(argument,
                    { "--seed", "--run", "--tournament", "--speed", "--paused", "--watch", "--help",
                        "--version" }));
        }
    }
    // Help and version skip the checks below, so "--help --paused" still shows the help. The loop
    // has read every word by now, so an unknown option beside --help is still an error.
    if (options.Help || options.Version)
        return options;
    // Counted after the loop so that the message can give the full number of files. It spells the
    // limit out as 15, which must stay equal to engine::MaxPrograms.
    if (options.Files.size() > size_t(engine::MaxPrograms))
        throw TStartUsageError(
            "at most 15 program files, not " + std::to_string(options.Files.size()));
    // Checked here and not in the loop, so that "--paused --run" works as well as "--run
    // --paused". With --tournament, or with no action, --paused is refused.
    if (options.Paused && options.Action != TStartAction::Run)
        throw TStartUsageError("--paused pauses the battle that --run starts: give --run too");
    return options;
}

std::string StartHelpText()
{
    // Adjacent literals join into one string, so each line needs its own \n. The options and
    // limits described here are not derived from the parser and must be changed together with it.
    return "Usage: ternox [--seed S] [--run | --tournament] [--speed normal|fast] [--paused]\n"
           "              [--watch] [PROGRAM.prg...]\n"
           "Тернокс: a programming game of fighting machines. Starts the game window; load up to\n"
           "fifteen .prg programs with the open button, then start a battle (эмуляция) or a\n"
           "tournament (турнир). A press on a cell of the arena opens the inspector (Машина):\n"
           "the machine there, its registers and code with the turns taken at each slot and\n"
           "the breakpoints a press on a slot sets, followed from cycle to cycle. While a\n"
           "battle is paused, the right arrow key runs one cycle, Shift+right arrow ten; the\n"
           "left arrow key goes back one cycle exactly, Shift+left arrow ten, Home to the start.\n"
           "Sample programs: the executable's folder, else /usr/share/ternox/programs. Guide:\n"
           "/usr/share/doc/ternox/docs/language.ru.md (English: language.en.md). Battles in the\n"
           "terminal: ternox-battle --help.\n"
           "\n"
           "  PROGRAM.prg       loaded into slots 1, 2, ... as the open button loads them (at\n"
           "                    most 15); a source (.tsm) is assembled as ternox-asm would,\n"
           "                    and each file's warnings go to stderr and to a notice\n"
           "  --seed S          the first battle started is seeded with S, the next with S + 1\n"
           "                    (default: from the clock); the first starts on a fresh arena,\n"
           "                    so it is the round of seed S of ternox-battle on the same files\n"
           "  --run             press the run button once the programs are loaded\n"
           "  --tournament      press the tournament button once the programs are loaded\n"
           "  --speed SPEED     normal or fast, as the speed buttons choose (default normal)\n"
           "  --paused          with --run: the battle starts paused; the pause button resumes\n"
           "  --watch           the edit loop: once a program file or source loaded from the\n"
           "                    command line or the dialog is saved, every such file is loaded\n"
           "                    again into its slot, and a battle started before starts again\n"
           "                    from its seed on a fresh arena (the runner's round of that\n"
           "                    seed), at its speed, paused if it was; a file that no longer\n"
           "                    loads or assembles keeps its slot as it was and its errors go to\n"
           "                    stderr and to a notice beside the window\n"
           "  --help            show this help and stop\n"
           "  --version         show the version and stop\n"
           "\n"
           "Exit status: 0 when the window is closed, 2 a bad command line.\n";
}

} // namespace ternox::ui
