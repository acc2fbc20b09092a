#include "arguments.h"

#include "game/argument_words.h"

#include <charconv>

namespace ternox::hill {

uint64_t ParseNumber(
    const std::string& option, const std::string& text, uint64_t least, uint64_t most)
{
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error == std::errc::invalid_argument || rest != end)
        throw TUsageError(option + " wants a number, not '" + text + "'");
    if (error == std::errc::result_out_of_range || value < least || value > most)
        throw TUsageError(option + " must be " + std::to_string(least) + " to "
            + std::to_string(most) + ", not '" + text + "'");
    return value;
}

TArguments ParseArguments(const std::vector<std::string>& arguments,
    const std::set<std::string>& valueOptions, const std::set<std::string>& flagOptions)
{
    TArguments parsed;
    parsed.Command = arguments.front();
    bool onlyWords = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const game::TArgumentWord word = game::SplitArgument(arguments[i], onlyWords);
        if (word.Operand) {
            parsed.Words.push_back(arguments[i]);
            continue;
        }
        if (word.EndsOptions) {
            onlyWords = true;
            continue;
        }
        const std::string& argument = word.Name;
        std::string value = word.Value;
        const bool hasValue = word.HasValue;
        if (valueOptions.count(argument)) {
            if (!hasValue) {
                if (i + 1 >= arguments.size())
                    throw TUsageError(argument + " wants a value");
                value = arguments[++i];
            }
            if (parsed.Values.count(argument))
                throw TUsageError(argument + " is given twice");
            parsed.Values[argument] = value;
        } else if (flagOptions.count(argument)) {
            if (hasValue)
                throw TUsageError(argument + " takes no value");
            if (!parsed.Flags.insert(argument).second)
                throw TUsageError(argument + " is given twice");
        } else {
            throw TUsageError("unknown option " + argument + " for " + parsed.Command);
        }
    }
    return parsed;
}

void WantWords(const TArguments& arguments, size_t least, size_t most, const char* what)
{
    if (arguments.Words.size() < least || arguments.Words.size() > most)
        throw TUsageError(arguments.Command + " wants " + what);
}

} // namespace ternox::hill
