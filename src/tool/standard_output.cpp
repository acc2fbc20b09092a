#include "standard_output.h"

#include <cerrno>
#include <cstring>

namespace ternox::tool {

void ReportOutputError(std::FILE* err, std::string_view program, int error)
{
    if (error == EPIPE)
        return;
    std::fprintf(err, "%.*s: standard output: %s\n", int(program.size()), program.data(),
        std::strerror(error));
    std::fflush(err);
}

int FlushOutput(std::FILE* out)
{
    errno = 0;
    if (std::fflush(out) != 0)
        return errno ? errno : EIO;
    // The C library drops what it could not write and keeps only the error mark.
    return std::ferror(out) ? EIO : 0;
}

int CloseStandardOutput(std::string_view program, int status)
{
    int error = FlushOutput(stdout);
    errno = 0;
    if (std::fclose(stdout) != 0 && error == 0)
        error = errno ? errno : EIO;
    if (error == 0 || status != 0)
        return status;
    ReportOutputError(stderr, program, error);
    return 1;
}

} // namespace ternox::tool
