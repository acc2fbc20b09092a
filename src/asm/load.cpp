/*
 * Turns a path or a file's bytes into a TLoadedProgram, whichever of the two forms the file has.
 * The extension alone picks the route: a source is read whole, assembled, and its output read back
 * as a program file, while a program file goes straight to the reader. Failures leave as
 * exceptions, and warnings travel with the result.
 */
#include "load.h"

#include "game/display_text.h"
#include "messages.h"

namespace ternox::assembler {

namespace {

// Diagnostics are ordered by line and column, so warnings may come before the first error. The
// pointer is into the caller's vector; null means there is no error.
const TDiagnostic* FirstError(const std::vector<TDiagnostic>& diagnostics)
{
    for (const TDiagnostic& diagnostic : diagnostics)
        if (diagnostic.Kind == TDiagnostic::TKind::Error)
            return &diagnostic;
    return nullptr;
}

std::string FirstErrorLine(const std::string& path, const std::vector<TDiagnostic>& diagnostics)
{
    const TDiagnostic* error = FirstError(diagnostics);
    if (!error)
        return game::DisplayText(path, false) + ": "
            + messages::Message("load.does-not-assemble", "does not assemble");
    // The diagnostic's first line, escaped as it is.
    std::string line = FormatDiagnostic(path, *error);
    return line.substr(0, line.find('\n'));
}

} // namespace

// The base class is initialized before the members, so the message is built from both arguments
// before they are moved from.
TAssemblyError::TAssemblyError(std::string path, std::vector<TDiagnostic> diagnostics)
    : engine::TInOutError(FirstErrorLine(path, diagnostics))
    , FilePath(std::move(path))
    , All(std::move(diagnostics))
{
}

std::string TAssemblyError::Report() const
{
    std::string text;
    for (const TDiagnostic& diagnostic : All)
        text += FormatDiagnostic(FilePath, diagnostic);
    return text;
}

std::string TLoadedProgram::WarningText() const
{
    std::string text;
    for (const TDiagnostic& diagnostic : Warnings)
        text += FormatDiagnostic(Path, diagnostic);
    return text;
}

std::string ReadFileBytes(const std::string& path, size_t most)
{
    engine::TFileSource file(path);
    std::string bytes;
    uint8_t buffer[65536];
    for (size_t got; (got = file.Read(buffer, sizeof buffer)) > 0;) {
        bytes.append(reinterpret_cast<const char*>(buffer), got);
        // The limit is checked after each block, so up to 64 KiB more than `most` may be held
        // before the throw; a file of exactly `most` bytes passes.
        if (bytes.size() > most)
            throw engine::TInOutError(messages::Message(
                "load.too-large", "larger than a program can be (%lld MiB)", most >> 20));
    }
    return bytes;
}

TLoadedProgram LoadProgramBytes(const std::string& path, std::string bytes)
{
    TLoadedProgram loaded;
    loaded.Path = path;
    if (!IsSourceFile(path)) {
        loaded.ProgramBytes = std::move(bytes);
        loaded.Program = ReadProgramBytes(path, loaded.ProgramBytes);
        loaded.Warnings = ProgramFileWarnings(loaded.Program);
        return loaded;
    }
    TAssembly assembly = Assemble(bytes, path);
    if (assembly.Failed())
        throw TAssemblyError(path, std::move(assembly.Diagnostics));
    loaded.FromSource = true;
    // Moved only now, since Assemble reads these bytes through a view.
    loaded.Source = std::move(bytes);
    loaded.ProgramBytes = std::move(assembly.Program);
    loaded.Program = ReadProgramBytes(path, loaded.ProgramBytes);
    loaded.Slots = std::move(assembly.Slots);
    loaded.Warnings = std::move(assembly.Diagnostics);
    return loaded;
}

TLoadedProgram LoadProgramFile(const std::string& path, bool prefixPath)
{
    try {
        if (IsSourceFile(path))
            return LoadProgramBytes(path, ReadFileBytes(path, MostSourceBytes));
        // A program file is streamed as the game reads it, whatever its length.
        TLoadedProgram loaded;
        loaded.Path = path;
        engine::TFileSource file(path);
        loaded.Program = ReadProgramFrom(path, file);
        loaded.Warnings = ProgramFileWarnings(loaded.Program);
        return loaded;
    } catch (const TAssemblyError&) {
        // TAssemblyError is itself a TInOutError, so this handler must come first: the next one
        // would replace it with a plain TInOutError, losing the diagnostics and putting the path
        // before a message that already starts with it.
        throw;
    } catch (const engine::TInOutError& error) {
        if (!prefixPath)
            throw;
        throw engine::TInOutError(game::DisplayText(path, false) + ": " + error.what());
    }
}

} // namespace ternox::assembler
