// One timed run of a command, for compare.sh: starts it with its output thrown away, waits
// for it, and prints its wall, user and system microseconds and its peak memory in KiB, as
// the operating system accounts the finished process. Prints nothing and exits 1 if the
// command could not be started or did not exit with status 0.
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long Microseconds(const timespec& t)
{
    return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

long long Microseconds(const timeval& t)
{
    return (long long)t.tv_sec * 1000000 + t.tv_usec;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: timed_run COMMAND [ARG]...\n");
        return 2;
    }
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("timed_run: fork");
        return 1;
    }
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("timed_run: wait4");
        return 1;
    }
    timespec end {};
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "timed_run: %s ended with status %d\n", argv[1], status);
        return 1;
    }
    std::printf("%lld %lld %lld %ld\n", Microseconds(end) - Microseconds(start),
        Microseconds(usage.ru_utime), Microseconds(usage.ru_stime), usage.ru_maxrss);
    return 0;
}
