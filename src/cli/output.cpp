/*
 * Measures text by terminal columns, pads it, and writes it to a stream. ShownWidth steps through
 * UTF-8 with NextCodePoint and adds up the Columns of each code point, and Pad fills with blanks
 * from that width. Write and Flush turn a stream failure into TOutputError; since stdio buffers, a
 * failed write may show up first in Flush.
 */
#include "output.h"

#include <cerrno>
#include <cstdint>

namespace ternox::cli {

namespace {

// The code points of a text that is already valid UTF-8, one at a time.
char32_t NextCodePoint(std::string_view utf8, size_t& at)
{
    const auto lead = uint8_t(utf8[at++]);
    const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // The lead byte keeps 5, 4 or 3 payload bits when one, two or three bytes follow: 0xE2 has
    // two, so 0xE2 & 0x0F gives 2.
    char32_t c = more == 0 ? lead : lead & (0x3F >> more);
    for (int k = 0; k < more && at < utf8.size(); ++k)
        c = c << 6 | (uint8_t(utf8[at++]) & 0x3F);
    return c;
}

bool InRange(char32_t c, char32_t first, char32_t last)
{
    return c >= first && c <= last;
}

int Columns(char32_t c)
{
    if (InRange(c, 0x0300, 0x036F) || InRange(c, 0x0483, 0x0489) || InRange(c, 0x200B, 0x200F)
        || c == 0xFEFF || InRange(c, 0xFE00, 0xFE0F))
        return 0;
    if (InRange(c, 0x1100, 0x115F) || InRange(c, 0x2E80, 0x303E) || InRange(c, 0x3041, 0xA4CF)
        || InRange(c, 0xAC00, 0xD7A3) || InRange(c, 0xF900, 0xFAFF) || InRange(c, 0xFE30, 0xFE4F)
        || InRange(c, 0xFF00, 0xFF60) || InRange(c, 0xFFE0, 0xFFE6) || InRange(c, 0x1F300, 0x1F64F)
        || InRange(c, 0x1F900, 0x1F9FF) || InRange(c, 0x20000, 0x3FFFD))
        return 2;
    return 1;
}

} // namespace

size_t ShownWidth(std::string_view utf8)
{
    size_t width = 0;
    for (size_t at = 0; at < utf8.size();)
        width += size_t(Columns(NextCodePoint(utf8, at)));
    return width;
}

std::string Pad(std::string text, size_t width, bool right)
{
    const size_t shown = ShownWidth(text);
    if (shown >= width)
        return text;
    const std::string blanks(width - shown, ' ');
    return right ? blanks + text : text + blanks;
}

std::string Fixed(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

void Write(std::FILE* out, const std::string& text)
{
    // Cleared so that a leftover errno is not reported for this write.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::ferror(out))
        throw TOutputError(errno ? errno : EIO);
}

void Flush(std::FILE* out)
{
    errno = 0;
    if (std::fflush(out) != 0 || std::ferror(out))
        throw TOutputError(errno ? errno : EIO);
}

void WriteFile(std::FILE* file, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), file);
}

// Finds the smallest step of 1, 2 or 5 times a power of ten whose five steps reach `most`: 37 is
// beyond 5, 10 and 25 but within 50, so the step is 10.
int64_t AxisStep(int64_t most)
{
    int64_t power = 1;
    for (;;) {
        for (int64_t factor : { 1, 2, 5 }) {
            if (most <= 5 * factor * power)
                return factor * power;
        }
        power *= 10;
    }
}

} // namespace ternox::cli
