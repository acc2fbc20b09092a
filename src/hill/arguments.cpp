/*
 * Sorts a command line into its command, operands, valued options and flags, and throws
 * TUsageError at the first word that does not fit. ParseArguments checks the form only; numbers
 * and the count of operands are checked by ParseNumber and WantWords, which callers apply to the
 * result.
 */
#include "arguments.h"

#include "game/argument_words.h"

namespace ternox::hill {

uint64_t ParseNumber(
    const std::string& option, const std::string& text, uint64_t least, uint64_t most)
{
    game::TOptionNumber number = game::ReadOptionNumber(option, text, least, most);
    if (!number.Problem.empty())
        throw TUsageError(number.Problem);
    return number.Value;
}

// The list must hold at least the command, as its first element is read unchecked. A name in both
// sets counts as a valued option.
TArguments ParseArguments(const std::vector<std::string>& arguments,
    const std::set<std::string>& valueOptions, const std::set<std::string>& flagOptions)
{
    TArguments parsed;
    parsed.Command = arguments.front();
    // Starts at 1, so the command is not taken for an operand.
    game::TArgumentReader reader(arguments, 1);
    while (const std::optional<game::TArgumentWord> word = reader.Next()) {
        if (word->Operand) {
            parsed.Words.push_back(word->Name);
            continue;
        }
        const std::string& argument = word->Name;
        if (valueOptions.count(argument)) {
            const std::optional<std::string> value = reader.Value(*word);
            if (!value)
                throw TUsageError(argument + " wants a value");
            // Tested before storing, because the assignment would silently replace the earlier
            // value.
            if (parsed.Values.count(argument))
                throw TUsageError(argument + " is given twice");
            parsed.Values[argument] = *value;
        } else if (flagOptions.count(argument)) {
            if (word->HasValue)
                throw TUsageError(argument + " takes no value");
            if (!parsed.Flags.insert(argument).second)
                throw TUsageError(argument + " is given twice");
        } else {
            // Both kinds of option are offered as candidates for the suggestion.
            std::vector<std::string> known(valueOptions.begin(), valueOptions.end());
            known.insert(known.end(), flagOptions.begin(), flagOptions.end());
            throw TUsageError("unknown option " + argument + " for " + parsed.Command
                + game::DidYouMean(argument, known));
        }
    }
    return parsed;
}

// Both bounds are inclusive: equal ones demand an exact count.
void WantWords(const TArguments& arguments, size_t least, size_t most, const char* what)
{
    if (arguments.Words.size() < least || arguments.Words.size() > most)
        throw TUsageError(arguments.Command + " wants " + what);
}

} // namespace ternox::hill
