#include "output_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ternox::tool {

namespace {

std::string Reason(const std::string& path, int error)
{
    return path + ": " + std::strerror(error ? error : EIO);
}

std::string FolderOf(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// What makes a file itself: its device and inode; for a path where nothing is yet, its
// folder's device and inode and the name it would have there.
struct TIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    std::string Name; // empty for a file that exists
    friend bool operator==(const TIdentity&, const TIdentity&) = default;
};

// The identity of `path`, or nothing when it is not a file two names could share.
std::optional<TIdentity> IdentityOf(const std::string& path, bool output)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) == 0) {
        if (output && !S_ISREG(status.st_mode))
            return std::nullopt;
        return TIdentity { status.st_dev, status.st_ino, {} };
    }
    // An input where nothing is yet (a database's journal) is still a name an output must
    // not take.
    if (errno != ENOENT || ::stat(FolderOf(path).c_str(), &status) != 0)
        return std::nullopt;
    return TIdentity { status.st_dev, status.st_ino,
        std::filesystem::path(path).filename().string() };
}

void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

mode_t NewFileMode()
{
    // The mode a plain create would give: 0666 less the umask, which can only be read by
    // setting it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

void RefuseSameFiles(
    const std::vector<std::string>& inputs, const std::vector<std::string>& outputs)
{
    std::vector<std::pair<TIdentity, const std::string*>> seen;
    for (const std::string& input : inputs)
        if (!input.empty())
            if (const auto identity = IdentityOf(input, false))
                seen.push_back({ *identity, &input });
    const size_t inputCount = seen.size();
    for (const std::string& output : outputs) {
        if (output.empty())
            continue;
        const auto identity = IdentityOf(output, true);
        if (!identity)
            continue;
        for (size_t i = 0; i < seen.size(); ++i) {
            if (!(seen[i].first == *identity))
                continue;
            const std::string& other = *seen[i].second;
            if (i < inputCount)
                throw TSameFileError(
                    output + ": an output cannot be the same file as the input " + other);
            throw TSameFileError(output + ": named twice as an output"
                + (other == output ? std::string() : " (also as " + other + ")"));
        }
        seen.push_back({ *identity, &output });
    }
}

// One file of the set: the stream written through, and where it goes.
struct TOutputFiles::TFile {
    std::string Shown; // the path as given, for messages
    std::string Target; // the file replaced: the path, or where its symbolic link points
    std::string Temporary; // beside Target; empty when the target is written straight to
    int Descriptor = -1;
    std::FILE* Stream = nullptr;
    int Error = 0; // the first write's failure

    // The stream's writes go through here, so that the reason of a failure is kept.
    static ssize_t WriteOut(void* cookie, const char* bytes, size_t size)
    {
        auto* file = static_cast<TFile*>(cookie);
        size_t done = 0;
        while (done < size) {
            const ssize_t count = ::write(file->Descriptor, bytes + done, size - done);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                if (file->Error == 0)
                    file->Error = count < 0 ? errno : ENOSPC;
                return 0;
            }
            done += size_t(count);
        }
        return ssize_t(done);
    }
};

TOutputFiles::TOutputFiles() = default;

TOutputFiles::~TOutputFiles()
{
    Discard();
}

std::FILE* TOutputFiles::Open(const std::string& path)
{
    if (path.empty())
        throw TWriteError("an output file wants a name");
    auto file = std::make_unique<TFile>();
    file->Shown = path;
    file->Target = path;
    struct stat status { };
    const bool exists = ::stat(path.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode))
        throw TWriteError(Reason(path, EISDIR));
    if (exists && !S_ISREG(status.st_mode)) {
        // 1. A device or a pipe: written straight to, as a shell's redirection would.
        file->Descriptor = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (file->Descriptor < 0)
            throw TWriteError(Reason(path, errno));
    } else {
        // 2. A regular file, or none yet: a temporary file beside the one it will replace.
        if (exists) {
            char resolved[PATH_MAX];
            if (::realpath(path.c_str(), resolved))
                file->Target = resolved;
        }
        const std::string base = std::filesystem::path(file->Target).filename().string();
        std::string pattern = FolderOf(file->Target) + "/."
            + (base.size() > 200 ? std::string("output") : base) + ".XXXXXX";
        file->Descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (file->Descriptor < 0)
            throw TWriteError(Reason(path, errno));
        file->Temporary = pattern;
        if (exists) {
            (void)::fchown(file->Descriptor, status.st_uid, status.st_gid);
            (void)::fchmod(file->Descriptor, status.st_mode & 07777);
        } else {
            (void)::fchmod(file->Descriptor, NewFileMode());
        }
    }
    file->Stream = ::fopencookie(file.get(), "w", { nullptr, &TFile::WriteOut, nullptr, nullptr });
    if (!file->Stream) {
        const int error = errno;
        ::close(file->Descriptor);
        if (!file->Temporary.empty())
            ::unlink(file->Temporary.c_str());
        throw TWriteError(Reason(path, error));
    }
    std::setvbuf(file->Stream, nullptr, _IOFBF, 1 << 16);
    Files.push_back(std::move(file));
    return Files.back()->Stream;
}

void TOutputFiles::Write(const std::string& path, std::string_view bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), Open(path));
}

void TOutputFiles::Commit()
{
    // 1. Every file whole on its disk, or none replaced.
    for (const auto& file : Files) {
        int error = 0;
        if (std::fflush(file->Stream) != 0 || std::ferror(file->Stream))
            error = file->Error ? file->Error : EIO;
        std::fclose(file->Stream);
        file->Stream = nullptr;
        if (error == 0 && !file->Temporary.empty() && ::fsync(file->Descriptor) != 0)
            error = errno;
        if (::close(file->Descriptor) != 0 && error == 0 && errno != EINTR)
            error = errno;
        file->Descriptor = -1;
        if (error != 0) {
            const std::string message = Reason(file->Shown, error);
            Discard();
            throw TWriteError(message);
        }
    }
    // 2. Each over its target; a rename within one folder needs no room.
    for (const auto& file : Files) {
        if (file->Temporary.empty())
            continue;
        if (::rename(file->Temporary.c_str(), file->Target.c_str()) != 0) {
            const std::string message = Reason(file->Shown, errno);
            Discard();
            throw TWriteError(message);
        }
        file->Temporary.clear();
        SyncFolder(FolderOf(file->Target));
    }
    Files.clear();
}

void TOutputFiles::Discard()
{
    for (const auto& file : Files) {
        if (file->Stream)
            std::fclose(file->Stream);
        if (file->Descriptor >= 0)
            ::close(file->Descriptor);
        if (!file->Temporary.empty())
            ::unlink(file->Temporary.c_str());
    }
    Files.clear();
}

void WriteWholeFile(const std::string& path, std::string_view bytes)
{
    TOutputFiles files;
    files.Write(path, bytes);
    files.Commit();
}

} // namespace ternox::tool
