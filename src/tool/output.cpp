/*
 * Formats numbers and text for people to read and writes text to C streams. Rate and Duration
 * share Figures for their digits, and Pad relies on ShownWidth, which adds up columns per code
 * point. Write and Flush throw when the stream fails, while WriteFile leaves the failure as the
 * stream's error mark, which TOutputFiles::Commit checks.
 */
#include "output.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace ternox::tool {

namespace {

// The code points of a text that is already valid UTF-8, one at a time.
char32_t NextCodePoint(std::string_view utf8, size_t& at)
{
    // The lead byte tells how many bytes follow, and 0x3F >> more keeps its own bits: C3 A9 gives
    // more = 1, C3 & 1F = 3, then 3 << 6 | 29 = E9 (all hex). The caller must ensure that `at` is
    // inside the text.
    const auto lead = uint8_t(utf8[at++]);
    const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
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
    // Text already wide enough is returned whole, not cut.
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

namespace {

// Three figures at most: 0.042, 4.2, 42.5 (one decimal below 100), 425.
std::string Figures(double value)
{
    char text[32];
    // Rounding may carry into the next range: 9.996 prints as 10.00 and is trimmed to 10.
    if (value < 1)
        std::snprintf(text, sizeof text, "%.2g", value);
    else if (value < 10)
        std::snprintf(text, sizeof text, "%.2f", value);
    else if (value < 100)
        std::snprintf(text, sizeof text, "%.1f", value);
    else
        std::snprintf(text, sizeof text, "%.0f", value);
    std::string figures = text;
    // 4.20 is 4.2, 4.00 is 4.
    if (figures.find('.') != std::string::npos && figures.find('e') == std::string::npos) {
        // Exponent forms are kept out of here, as trimming would turn 1.2e-10 into 1.2e-1.
        figures.erase(figures.find_last_not_of('0') + 1);
        if (figures.back() == '.')
            figures.pop_back();
    }
    return figures;
}

} // namespace

std::string Rate(double perSecond, std::string_view what)
{
    static const char* const sizes[] = { "", " thousand", " million", " billion", " trillion" };
    size_t size = 0;
    // A rate that rounds to 1000 of one size is 1 of the next.
    while (perSecond >= 999.5 && size + 1 < std::size(sizes)) {
        // 999.6 becomes 0.9996, which Figures prints as 1.
        perSecond /= 1000;
        ++size;
    }
    return Figures(perSecond) + sizes[size] + " " + std::string(what) + "/s";
}

std::string Duration(double seconds)
{
    if (seconds < 0.9995)
        return Figures(seconds * 1000) + " ms";
    // The limit is where rounding would reach 60: 59.96 s becomes "1 min 0 s", not "60 s".
    if (seconds < 59.95)
        return Figures(seconds) + " s";
    const long long whole = std::llround(seconds);
    if (whole < 3600)
        return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

void Write(std::FILE* out, const std::string& text)
{
    // Cleared so that an old errno is not taken for this failure's reason; EIO stands in when none
    // is set.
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

int64_t AxisStep(int64_t most)
{
    int64_t power = 1;
    for (;;) {
        // The first step that covers `most` in five wins: for 37, step 5 reaches only 25, but 10
        // reaches 50. Zero gives 1.
        for (int64_t factor : { 1, 2, 5 }) {
            if (most <= 5 * factor * power)
                return factor * power;
        }
        power *= 10;
    }
}

} // namespace ternox::tool
