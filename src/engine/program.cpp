#include "program.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ternox::engine {

std::string InOutErrorText(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return "File not found";
    case EACCES:
    case EPERM:
    case EISDIR:
        return "File access denied";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    case ENAMETOOLONG:
        return "Invalid filename";
    case ENOSPC:
        return "Disk full";
    case ELOOP:
        return "Too many symbolic links";
    default:
        return "I/O error " + std::to_string(error);
    }
}

size_t TMemorySource::Read(uint8_t* buffer, size_t size)
{
    const size_t count = std::min(size, Bytes.size());
    if (count == 0)
        return 0; // an empty view may have no storage at all
    std::memcpy(buffer, Bytes.data(), count);
    Bytes.remove_prefix(count);
    return count;
}

TFileSource::TFileSource(const std::string& path)
{
    if (path.empty())
        throw TInOutError("Invalid filename");
    // O_NONBLOCK keeps a named pipe from blocking the open; it is refused just below.
    Descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Descriptor < 0)
        throw TInOutError(InOutErrorText(errno));
    struct stat status { };
    if (::fstat(Descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : EACCES;
        ::close(Descriptor);
        throw TInOutError(InOutErrorText(error));
    }
}

TFileSource::~TFileSource()
{
    if (Descriptor >= 0)
        ::close(Descriptor);
}

size_t TFileSource::Read(uint8_t* buffer, size_t size)
{
    for (;;) {
        const ssize_t count = ::read(Descriptor, buffer, size);
        if (count >= 0)
            return size_t(count);
        if (errno != EINTR)
            throw TInOutError(InOutErrorText(errno));
    }
}

namespace {

constexpr int LineFeed = '\n';
constexpr int CarriageReturn = '\r';
constexpr int CtrlZ = 0x1A;
constexpr int EndOfFile = -1;

// Buffered byte reader over a source, with one byte of look-ahead.
class TTextReader {
public:
    explicit TTextReader(TByteSource& source)
        : Source(source)
    {
    }

    int Peek()
    {
        if (Position == Length && !Fill())
            return EndOfFile;
        return Buffer[Position];
    }

    int Get()
    {
        const int c = Peek();
        if (c != EndOfFile)
            ++Position;
        return c;
    }

    // The end-of-file test of text input: the end of the bytes, or Ctrl+Z where a line starts.
    bool AtEnd()
    {
        const int c = Peek();
        return c == EndOfFile || c == CtrlZ;
    }

    // Reads one line's text into `take` and moves past its line end.
    template<typename Take> void ReadLine(Take&& take)
    {
        if (Peek() == CtrlZ)
            return; // Ctrl+Z at the start of a line ends the file; it stays unread
        for (;;) {
            const int c = Get();
            if (c == EndOfFile || c == LineFeed)
                return;
            if (c == CarriageReturn) {
                if (Peek() == LineFeed) {
                    Get();
                    return;
                }
                continue; // a CR not followed by LF is dropped and the line goes on
            }
            if (c == CtrlZ) {
                SkipRestOfLine();
                return;
            }
            take(uint8_t(c));
        }
    }

private:
    bool Fill()
    {
        Position = 0;
        Length = Source.Read(Buffer.data(), Buffer.size());
        return Length > 0;
    }

    void SkipRestOfLine()
    {
        for (int c = Get(); c != EndOfFile && c != LineFeed; c = Get()) { }
    }

    TByteSource& Source;
    std::array<uint8_t, 16384> Buffer {};
    size_t Position = 0;
    size_t Length = 0;
};

// Whether the name ends in the first bytes of a UTF-8 character whose remaining bytes are
// the ones that followed it on the line.
bool CutInCharacter(const TProgramName& name, const uint8_t* after, size_t afterCount)
{
    if (name.Length < NameLength)
        return false;
    // The last lead byte, and how many bytes its character has.
    for (int back = 1; back <= 3; ++back) {
        const uint8_t c = name.Chars[size_t(NameLength - back)];
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        const int length = c >= 0xC2 && c <= 0xDF ? 2
            : c >= 0xE0 && c <= 0xEF              ? 3
            : c >= 0xF0 && c <= 0xF4              ? 4
                                                  : 1;
        const int missing = length - back;
        if (missing <= 0 || size_t(missing) > afterCount)
            return false;
        for (int k = 0; k < missing; ++k) {
            if ((after[k] & 0xC0) != 0x80)
                return false;
        }
        return true;
    }
    return false;
}

} // namespace

TProgramText ReadProgram(TByteSource& source, TLineWitness* witness)
{
    TTextReader reader(source);
    TProgramText text;

    // 1. The name: the first 10 bytes of the first line; the rest of the line is skipped,
    // but for the few bytes that tell whether the limit cut a UTF-8 character.
    std::array<uint8_t, 3> after {};
    size_t afterCount = 0;
    reader.ReadLine([&](uint8_t c) {
        if (text.Name.Length < NameLength)
            text.Name.Chars[text.Name.Length++] = c;
        else if (afterCount < after.size())
            after[afterCount++] = c;
    });
    text.Name.CutInCharacter = CutInCharacter(text.Name, after.data(), afterCount) ? 1 : 0;

    // 2. One instruction per line, at most 100; lines after them are not read.
    TLineParser parser;
    while (!reader.AtEnd() && text.LinesRead < CodeSlots) {
        reader.ReadLine([&](uint8_t c) {
            parser.Feed(c);
            if (witness)
                witness->LineByte(c);
        });
        if (witness)
            witness->LineEnd();
        text.Code[size_t(text.LinesRead++)] = parser.Finish();
    }
    return text;
}

} // namespace ternox::engine
