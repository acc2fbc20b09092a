// Preloaded into a tool by the output-file tests (LD_PRELOAD): fsync and fdatasync of a
// regular file that holds data fail with EIO, as on a disk that can no longer write. A file
// synced before its data was flushed into it, and the folders, sync as usual, so a tool
// passes only if it syncs each output after writing it and reports the failure.
#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool HoldsData(int fd)
{
    struct stat status { };
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
}

int Refused()
{
    errno = EIO;
    return -1;
}

} // namespace

extern "C" int fsync(int fd)
{
    if (HoldsData(fd))
        return Refused();
    static auto* real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    if (HoldsData(fd))
        return Refused();
    static auto* real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fdatasync"));
    return real(fd);
}
