#pragma once

// A file a player gives a tool to load: a program file as it is, or a source assembled in
// memory into the program file it stands for. The runner, the hill and the window all load
// through here, so a source goes wherever a program file goes.
#include "assembler.h"

#include <string>
#include <vector>

namespace ternox::assembler {

// A source that does not assemble. It is a load failure like a file that cannot be read;
// what() is the first error, in one line, for a message box.
class TAssemblyError : public engine::TInOutError {
public:
    TAssemblyError(std::string path, std::vector<TDiagnostic> diagnostics);
    const std::string& Path() const { return FilePath; }
    // Every error and warning, as the assembler prints them.
    const std::vector<TDiagnostic>& Diagnostics() const { return All; }
    std::string Report() const;

private:
    std::string FilePath;
    std::vector<TDiagnostic> All;
};

struct TLoadedProgram {
    std::string Path;
    bool FromSource = false;
    std::string Source; // the source's bytes, empty for a program file
    // The program file's bytes: what the source assembles to, or the file's own as given to
    // LoadProgramBytes (LoadProgramFile streams a program file and keeps none).
    std::string ProgramBytes;
    TProgramFile Program; // the program file as the game reads it
    std::vector<TSlotOrigin> Slots; // for a source: where each slot comes from
    std::vector<TDiagnostic> Warnings;

    // The warnings, each as the assembler prints it.
    std::string WarningText() const;
};

// A file's bytes beyond this are refused: no program or source comes near it.
inline constexpr size_t MostFileBytes = size_t(64) << 20;

// Reads a file's bytes; a failure raises engine::TInOutError with the game's texts.
std::string ReadFileBytes(const std::string& path, size_t most = MostFileBytes);

// Loads the bytes of a file named `path`: a source when the name ends in .tsm. Raises
// TAssemblyError when a source does not assemble.
TLoadedProgram LoadProgramBytes(const std::string& path, std::string bytes);

// Reads and loads a file. Raises engine::TInOutError when it cannot be read ("PATH: File not
// found" with `prefixPath`) and TAssemblyError when a source does not assemble.
TLoadedProgram LoadProgramFile(const std::string& path, bool prefixPath = true);

} // namespace ternox::assembler
