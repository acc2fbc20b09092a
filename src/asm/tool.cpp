/*
 * Runs the ternox-asm command line: it assembles sources into program files or turns program files
 * back into sources. ToolMain first has ParseToolOptions make a TToolOptions, then works out every
 * output name and checks it against the inputs, and only then reads, converts and writes the files
 * in turn. Failures travel as exceptions: a bad command line ends the run with status 2 before any
 * file is read, while a TFileError costs only the file it concerns. What the tool says and writes
 * goes to the two streams ToolMain is handed, apart from named output files.
 */
#include "tool.h"

#include "game/argument_words.h"
#include "load.h"
#include "tool/failure.h"
#include "tool/output_file.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>

namespace ternox::assembler {

namespace {

using tool::TUsageError;

// A file that cannot be read, assembled or written: the message is said already or here.
class TFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ParseToolOptions fills this. Files may be empty only when Help or Version is set, and holds
// exactly one name whenever Output is not empty.
struct TToolOptions {
    bool Disassemble = false;
    bool Quiet = false;
    bool Help = false;
    bool Version = false;
    std::string Output; // -o; "-" is standard output
    std::vector<std::string> Files;
};

TToolOptions ParseToolOptions(const std::vector<std::string>& arguments)
{
    TToolOptions options;
    bool onlyFiles = false;
    // Given twice, an option is a bad command line, as in the runner and the hill: the
    // second -o would silently win over the first.
    std::set<std::string> given;
    auto once = [&](const std::string& name) {
        if (!given.insert(name).second)
            throw TUsageError(name + " is given twice");
    };
    // Starts at index 0, so the caller must leave the program's own name out of the arguments.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" and an empty argument count as files, as does everything after "--", so "--
        // -d" names a file "-d".
        if (onlyFiles || argument.size() < 2 || argument[0] != '-') {
            options.Files.push_back(argument);
            continue;
        }
        // Both spellings are recorded under the long name, so "-o a --output=b" is refused too.
        // This runs before the value is taken, so a repeat is reported even when its value is
        // missing.
        if (argument == "-o" || argument.rfind("--output", 0) == 0)
            once("--output");
        else if (argument == "-d" || argument == "--disassemble")
            once("--disassemble");
        else if (argument == "-q" || argument == "--quiet")
            once("--quiet");
        else if (argument == "-h" || argument == "--help")
            once("--help");
        else if (argument == "--version")
            once("--version");
        if (argument == "--") {
            onlyFiles = true;
        } else if (argument == "-o" || argument == "--output") { // the value is the next word
            if (i + 1 >= arguments.size())
                throw TUsageError(argument + " wants a file name");
            // The next word is the value whatever it looks like: "-o -" means standard output, and
            // "-o -d" names a file "-d". Advancing i keeps the loop from reading it again as an
            // argument.
            options.Output = arguments[++i];
            if (options.Output.empty())
                throw TUsageError(argument + " wants a file name");
        } else if (argument.rfind("--output=", 0) == 0) {
            // "--output=" is 9 characters long, so "--output=a.prg" leaves "a.prg".
            options.Output = argument.substr(9);
            if (options.Output.empty())
                throw TUsageError("--output wants a file name");
        } else if (argument == "-d" || argument == "--disassemble") {
            options.Disassemble = true;
        } else if (argument == "-q" || argument == "--quiet") {
            options.Quiet = true;
        } else if (argument == "-h" || argument == "--help") {
            options.Help = true;
        } else if (argument == "--version") {
            options.Version = true;
        } else {
            // Short options cannot be joined to each other or to a value: "-dq" and "-oa.prg" both
            // end here.
            throw TUsageError("unknown option " + argument
                + game::DidYouMean(
                    argument, { "--output", "--disassemble", "--quiet", "--help", "--version" }));
        }
    }
    // Returns before the checks on files, so "--help" alone is enough; an unknown or repeated
    // option beside it has still thrown above.
    if (options.Help || options.Version)
        return options;
    if (options.Files.empty())
        throw TUsageError(
            options.Disassemble ? "--disassemble wants a program file" : "no source to assemble");
    // Holds for "-o -" as well. Without -o, several files given with --disassemble go to standard
    // output one after another.
    if (!options.Output.empty() && options.Files.size() > 1)
        throw TUsageError(
            "-o names the output of one file, not of " + std::to_string(options.Files.size()));
    return options;
}

// PROGRAM.tsm becomes PROGRAM.prg beside it; another name gets .prg added.
std::string DefaultOutput(const std::string& source)
{
    if (IsSourceFile(source))
        return source.substr(0, source.size() - SourceExtension.size()) + ".prg";
    // The extension is added, not replaced, so "x.prg" gives "x.prg.prg".
    return source + ".prg";
}

void WriteOut(std::FILE* out, const std::string& text)
{
    // An empty text is a success with nothing to write; a short count from fwrite becomes a
    // TFileError.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out) != text.size())
        throw TFileError("standard output: " + std::string(std::strerror(errno)));
}

// Turns the reader's exception into a TFileError with the path in front, which lets ToolMain
// report it and go on to the next file.
std::string ReadInput(const std::string& path, size_t most)
{
    try {
        return ReadFileBytes(path, most);
    } catch (const engine::TInOutError& error) {
        throw TFileError(path + ": " + error.what());
    }
}

// Writes the output: standard output for "-", else the file, replaced only once complete.
void Output(const std::string& target, const std::string& bytes, std::FILE* out)
{
    if (target == "-") {
        WriteOut(out, bytes);
        return;
    }
    try {
        tool::WriteWholeFile(target, bytes);
    } catch (const tool::TWriteError& error) {
        throw TFileError(error.what());
    }
}

// Used both for the check against the inputs and for the writing itself, so the two cannot
// disagree. An empty Output can only mean that -o was not given, since the parser refuses an empty
// name.
std::string OutputOf(const TToolOptions& options, const std::string& file)
{
    if (!options.Output.empty())
        return options.Output;
    return options.Disassemble ? "-" : DefaultOutput(file);
}

} // namespace

// The defaults and exit statuses told here are set by OutputOf, DefaultOutput and ToolMain; a
// change there needs one here.
std::string ToolHelpText()
{
    return "Usage: ternox-asm [OPTION]... SOURCE.tsm...\n"
           "       ternox-asm --disassemble [-o SOURCE.tsm] PROGRAM.prg\n"
           "Assembles machine programs written in the source language (.tsm: comments,\n"
           "labels, constants, register names) into the program files (.prg) the game\n"
           "reads, or turns a program file back into a source.\n"
           "\n"
           "An option's value follows it after '=' or as the next word.\n"
           "\n"
           "  --output=FILE      (-o) the program file to write (default: the source's\n"
           "                     name with .prg); with --disassemble, the source to\n"
           "                     write (default: standard output); - is standard output\n"
           "  --disassemble      (-d) write a source for a program file: labels at every\n"
           "                     jump and crt target, each slot's number in a comment\n"
           "  --quiet            (-q) do not print warnings\n"
           "  --help             (-h) show this help and stop\n"
           "  --version          show the version and stop\n"
           "\n"
           "Errors and warnings read FILE:LINE:COLUMN: error: MESSAGE, then the line and\n"
           "a caret. A source with an error writes nothing; an output is replaced only\n"
           "once it is complete.\n"
           "\n"
           "Exit status: 0 done, 1 a file could not be read, assembled or written, 2 a bad\n"
           "command line.\n";
}

int ToolMain(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err)
{
    TToolOptions options;
    try {
        options = ParseToolOptions(arguments);
        // An output that is an input is refused before anything is read or written.
        std::vector<std::string> outputs;
        // "-" is left out because it stands for a stream, not a file that could overwrite an
        // input.
        for (const std::string& file : options.Files)
            if (const std::string output = OutputOf(options, file); output != "-")
                outputs.push_back(output);
        tool::RefuseSameFiles(options.Files, outputs);
    } catch (const tool::TSameFileError& error) {
        std::fprintf(
            err, "ternox-asm: %s\nTry 'ternox-asm --help'.\n", Shown(error.what(), false).c_str());
        return 2;
    } catch (const TUsageError& error) {
        // The message may quote an argument, so it passes through Shown, which makes a tab visible
        // as an arrow.
        std::fprintf(
            err, "ternox-asm: %s\nTry 'ternox-asm --help'.\n", Shown(error.what(), false).c_str());
        return 2;
    }
    // Goes from 0 to 1 and is never set back: with three files of which the second fails, the
    // third is still handled and the result is 1.
    int status = 0;
    try {
        if (options.Help) {
            WriteOut(out, ToolHelpText());
            return 0;
        }
        if (options.Version) {
            WriteOut(out, std::string("ternox-asm ") + TERNOX_VERSION + "\n");
            return 0;
        }
        for (const std::string& file : options.Files) {
            try {
                const std::string bytes
                    = ReadInput(file, options.Disassemble ? MostFileBytes : MostSourceBytes);
                if (options.Disassemble) {
                    // This path makes no diagnostics, so --quiet changes nothing here.
                    const std::string source = Disassemble(ReadProgramBytes(file, bytes));
                    Output(OutputOf(options, file), source, out);
                    continue;
                }
                const TAssembly assembly = Assemble(bytes, file);
                std::string report;
                // --quiet drops warnings only; errors are printed regardless.
                for (const TDiagnostic& diagnostic : assembly.Diagnostics)
                    if (diagnostic.Kind == TDiagnostic::TKind::Error || !options.Quiet)
                        report += FormatDiagnostic(file, diagnostic);
                std::fwrite(report.data(), 1, report.size(), err);
                // Leaves before Output is called, so an earlier program file of that name stays as
                // it was.
                if (assembly.Failed()) {
                    status = 1;
                    continue;
                }
                Output(OutputOf(options, file), assembly.Program, out);
            } catch (const TFileError& error) {
                std::fprintf(err, "ternox-asm: %s\n", Shown(error.what(), false).c_str());
                status = 1;
            }
        }
    } catch (const TFileError& error) {
        // Reached when the help or version text cannot be written; failures of single files are
        // caught inside the loop.
        std::fprintf(err, "ternox-asm: %s\n", Shown(error.what(), false).c_str());
        return 1;
    }
    return status;
}

} // namespace ternox::assembler
