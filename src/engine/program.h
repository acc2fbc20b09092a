#pragma once

#include "instruction.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ternox::engine {

inline constexpr int MaxPrograms = 15;
inline constexpr int CodeSlots = 100; // instruction slots 1..100
inline constexpr int RegisterCount = 12; // registers 1..12
inline constexpr int NameLength = 10; // bytes of the first line kept as the name

// A colour as RGB with red in the low byte.
constexpr uint32_t Rgb(uint8_t red, uint8_t green, uint8_t blue)
{
    return uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16;
}

// The program's name: a length byte (0 to 10) and the bytes as read from the file.
struct TProgramName {
    uint8_t Length = 0;
    std::array<uint8_t, NameLength> Chars {};
    // The 10-byte limit cut a UTF-8 character in two: the line went on with the rest of it.
    // Only the display reads this.
    uint8_t CutInCharacter = 0;

    std::string_view View() const
    {
        return { reinterpret_cast<const char*>(Chars.data()), Length };
    }
    friend bool operator==(const TProgramName&, const TProgramName&) = default;
};

// One program, and the template copied into every machine of it.
struct TProgramSlot {
    TProgramName Name;
    uint32_t Color = 0;
    int32_t MaxGeneration = 0; // deepest generation any machine of it reached in this battle
    std::array<TInstruction, CodeSlots> Code {}; // Code[0] is slot 1
    std::array<uint8_t, RegisterCount> Regs {}; // Regs[0] is register 1

    friend bool operator==(const TProgramSlot&, const TProgramSlot&) = default;
};

// Slot k always gets colour k.
inline constexpr std::array<uint32_t, MaxPrograms + 1> DefaultPalette { 0, Rgb(194, 133, 115),
    Rgb(160, 199, 41), Rgb(18, 44, 130), Rgb(108, 128, 163), Rgb(82, 136, 109), Rgb(192, 0, 255),
    Rgb(221, 52, 0), Rgb(111, 0, 94), Rgb(0, 0, 0), Rgb(84, 95, 136), Rgb(211, 90, 58),
    Rgb(153, 204, 102), Rgb(204, 0, 102), Rgb(153, 153, 51), Rgb(255, 102, 0) };

// A program file that could not be opened or read; the text is what the player is shown.
class TInOutError : public std::runtime_error {
public:
    explicit TInOutError(const std::string& text)
        : std::runtime_error(text)
    {
    }
};

// The error text for an operating-system error number.
std::string InOutErrorText(int error);

// A stream of a program file's bytes.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    // Reads up to `size` bytes into `buffer`; 0 means the end of the file. Throws TInOutError.
    virtual size_t Read(uint8_t* buffer, size_t size) = 0;
};

// The bytes of a string: for tests and for files already in memory.
class TMemorySource final : public TByteSource {
public:
    explicit TMemorySource(std::string_view bytes)
        : Bytes(bytes)
    {
    }
    size_t Read(uint8_t* buffer, size_t size) override;

private:
    std::string_view Bytes;
};

// A program file on disk. Only regular files are opened: a pipe would block and a device
// never ends, so both are refused as "File access denied".
class TFileSource final : public TByteSource {
public:
    explicit TFileSource(const std::string& path);
    ~TFileSource() override;
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;
    size_t Read(uint8_t* buffer, size_t size) override;

private:
    int Descriptor = -1;
};

// What a program file holds: its name and up to 100 instruction lines, read with the
// game's line rules. `LinesRead` counts the instruction lines taken.
struct TProgramText {
    TProgramName Name;
    std::array<TInstruction, CodeSlots> Code {};
    int LinesRead = 0;
};

// Observes each instruction line as it is read (the runner's listing shows the text).
class TLineWitness {
public:
    virtual ~TLineWitness() = default;
    virtual void LineByte(uint8_t c) = 0; // one byte of the current line's text
    virtual void LineEnd() = 0; // the current line's text is complete
};

// Reads a program with the game's line rules: LF or CR LF ends a line, a lone CR is
// dropped, Ctrl+Z at the start of a line ends the file and inside a line ends its text.
// At most the name line and 100 instruction lines are read.
TProgramText ReadProgram(TByteSource& source, TLineWitness* witness = nullptr);

} // namespace ternox::engine
