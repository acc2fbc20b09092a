#pragma once

// One word of a command line as the game's programs read them: "--name=value" carries its
// value, "--" ends the options, and a lone "-" or a word that does not start with '-' is an
// operand (a program file, or a command's word). What the options mean is each program's own.
#include <string>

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

} // namespace ternox::game
