#pragma once

// One word of a command line as the game's programs read them: "--name=value" carries its
// value, "--" ends the options, and a lone "-" or a word that does not start with '-' is an
// operand (a program file, or a command's word). What the options mean is each program's own.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ternox::game {

struct TArgumentWord {
    bool Operand = false; // not an option: a file or a word
    bool EndsOptions = false; // "--": every word after it is an operand
    std::string Name; // the option, without its "=value"
    std::string Value; // what followed '=', if anything
    bool HasValue = false; // it was given as --name=value
};

// `onlyOperands` is true once a "--" has been read.
inline TArgumentWord SplitArgument(const std::string& argument, bool onlyOperands)
{
    TArgumentWord word;
    if (onlyOperands || argument.size() < 2 || argument[0] != '-') {
        word.Operand = true;
        return word;
    }
    if (argument == "--") {
        word.EndsOptions = true;
        return word;
    }
    word.Name = argument;
    if (const size_t equals = argument.find('='); equals != std::string::npos) {
        word.Value = argument.substr(equals + 1);
        word.Name.resize(equals);
        word.HasValue = true;
    }
    return word;
}

// An option's value read as a whole number from least to most: the number, or the message
// that refuses the text.
struct TOptionNumber {
    uint64_t Value = 0;
    std::string Problem;
};

inline TOptionNumber ReadOptionNumber(
    const std::string& option, const std::string& text, uint64_t least, uint64_t most)
{
    TOptionNumber number;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, number.Value);
    if (text.empty() || error == std::errc::invalid_argument || rest != end)
        number.Problem = option + " wants a number, not '" + text + "'";
    else if (error == std::errc::result_out_of_range || number.Value < least || number.Value > most)
        number.Problem = option + " must be " + std::to_string(least) + " to "
            + std::to_string(most) + ", not '" + text + "'";
    return number;
}

// The number of letters put in, taken out, changed or swapped with their neighbour that turn
// one word into the other.
inline size_t WordDistance(std::string_view a, std::string_view b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({ d[i - 1][j] + 1, d[i][j - 1] + 1,
                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1) });
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The word of `known` that a mistyped `word` most likely meant: the only one it begins, else
// the nearest within a letter or two (three for a long word); nothing when none is near.
inline std::optional<std::string> NearestWord(
    std::string_view word, const std::vector<std::string>& known)
{
    const size_t letters = word.size() - std::min(word.size(), word.find_first_not_of('-'));
    if (letters < 2 || word.size() > 64)
        return std::nullopt; // a letter alone is no typo of a word; no option is that long
    std::optional<std::string> begun;
    int begins = 0;
    for (const std::string& candidate : known)
        if (letters >= 3 && candidate.size() > word.size()
            && candidate.compare(0, word.size(), word) == 0) {
            begun = candidate;
            ++begins;
        }
    if (begins == 1)
        return begun;
    const size_t most = letters <= 4 ? 1 : letters < 10 ? 2 : 3;
    std::optional<std::string> nearest;
    size_t best = most + 1;
    for (const std::string& candidate : known)
        if (const size_t distance = WordDistance(word, candidate); distance < best) {
            best = distance;
            nearest = candidate;
        }
    return nearest;
}

// What ends the message that refuses an unknown word: "; did you mean --rounds?", or nothing
// when no known word is near.
inline std::string DidYouMean(std::string_view word, const std::vector<std::string>& known)
{
    const std::optional<std::string> near = NearestWord(word, known);
    return near ? "; did you mean " + *near + "?" : "";
}

// Reads a command line word by word: Next() gives each option and each operand in turn, and
// passes over the "--" that makes every later word an operand; Value() gives an option's
// value, from its "=value" or else from the word after it.
class TArgumentReader {
public:
    // The words from arguments[first] on.
    explicit TArgumentReader(const std::vector<std::string>& arguments, size_t first = 0)
        : Arguments(arguments)
        , At(first)
    {
    }

    // The next word, or nothing at the end. An operand's Name is the whole word.
    std::optional<TArgumentWord> Next()
    {
        while (At < Arguments.size()) {
            const std::string& argument = Arguments[At++];
            TArgumentWord word = SplitArgument(argument, OnlyOperands);
            if (word.EndsOptions) {
                OnlyOperands = true;
                continue;
            }
            if (word.Operand)
                word.Name = argument;
            return word;
        }
        return std::nullopt;
    }

    // The value of the option `word`, the one Next() gave last; nothing if it has none and
    // it was the last word of the line.
    std::optional<std::string> Value(const TArgumentWord& word)
    {
        if (word.HasValue)
            return word.Value;
        if (At >= Arguments.size())
            return std::nullopt;
        return Arguments[At++];
    }

private:
    const std::vector<std::string>& Arguments;
    size_t At;
    bool OnlyOperands = false; // a "--" has been read
};

} // namespace ternox::game
