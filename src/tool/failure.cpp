/*
 * Turns whatever a tool's command throws into one message and an exit status. RunCommand calls the
 * command, hands an exception to ReportFailure from inside its handler, and otherwise flushes the
 * output before it returns the status. Usage and same-file errors give 2, and the other failures
 * give 1.
 */
#include "failure.h"

#include "output.h"
#include "output_file.h"
#include "standard_output.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace ternox::tool {

int ReportFailure(std::string_view program, std::FILE* err) noexcept
{
    const std::string name(program);
    try {
        // Rethrows the exception in flight so that the handlers below can sort it. They are tried
        // from the top, so the derived types must stay above std::exception. Called outside a
        // handler, this ends the program.
        throw;
    } catch (const TReportLost& lost) {
        // A closed pipe stays silent, but the status is still 1.
        if (lost.Error != EPIPE)
            std::fprintf(err, "%s: standard output: %s; %s\n", name.c_str(),
                std::strerror(lost.Error), lost.Written.c_str());
        return 1;
    } catch (const TOutputError& error) {
        ReportOutputError(err, program, error.Error);
        return 1;
    } catch (const TUsageError& error) {
        std::fprintf(err, "%s: %s\nTry '%s --help'.\n", name.c_str(), error.what(), name.c_str());
        return 2;
    } catch (const TSameFileError& error) {
        std::fprintf(err, "%s: %s\nTry '%s --help'.\n", name.c_str(), error.what(), name.c_str());
        return 2;
    } catch (const std::bad_alloc&) {
        std::fprintf(err, "%s: out of memory\n", name.c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(err, "%s: %s\n", name.c_str(), error.what());
        return 1;
    } catch (...) {
        std::fprintf(err, "%s: an unknown error\n", name.c_str());
        return 1;
    }
}

int RunCommand(std::string_view program, const TCommand& command,
    const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err)
{
    int status = 0;
    try {
        status = command(arguments, out, err);
    } catch (...) {
        // A command that failed has said why: only its status is kept.
        return ReportFailure(program, err);
    }
    // What is still buffered must arrive too: a full disk often shows only here.
    if (const int error = FlushOutput(out)) {
        ReportOutputError(err, program, error);
        return 1;
    }
    return status;
}

} // namespace ternox::tool
