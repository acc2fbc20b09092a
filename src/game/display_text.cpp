#include "display_text.h"

#include "engine/program.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ternox::game {

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

// Windows-1251 bytes 0x80..0xBF; 0xC0..0xFF are А..я in order. 0x98 is unassigned.
constexpr std::array<char16_t, 64> Cp1251High { 0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026,
    0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018,
    0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C,
    0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9,
    0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5,
    0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457 };

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// What a terminal, a JSON reader or a page would take as more than a character: the C0 and
// C1 controls (a C1 CSI starts a terminal's escape as ESC [ does), the marks and overrides
// that turn the direction of the text around it, and the characters that show nothing.
bool IsControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x180E
        || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E)
        || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

enum class TUtf8 { Valid, Invalid, Truncated };

// Decodes valid UTF-8 into code points; Truncated when only a final character is incomplete.
TUtf8 DecodeUtf8(std::string_view bytes, std::u32string& out)
{
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = uint8_t(bytes[i]);
        int length = 0;
        char32_t c = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            out += lead;
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, c = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, c = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, c = lead & 0x07, least = 0x10000;
        } else {
            return TUtf8::Invalid;
        }
        for (int k = 1; k < length; ++k) {
            if (i + size_t(k) >= bytes.size())
                return TUtf8::Truncated;
            const auto next = uint8_t(bytes[i + size_t(k)]);
            if ((next & 0xC0) != 0x80)
                return TUtf8::Invalid;
            c = c << 6 | (next & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return TUtf8::Invalid;
        out += c;
        i += size_t(length);
    }
    return TUtf8::Valid;
}

} // namespace

std::string DisplayText(std::string_view bytes, bool cutAtLimit)
{
    std::u32string points;
    const TUtf8 utf8 = DecodeUtf8(bytes, points);
    if (utf8 == TUtf8::Invalid || (utf8 == TUtf8::Truncated && !cutAtLimit)) {
        points.clear();
        for (const char byte : bytes) {
            const auto b = uint8_t(byte);
            points += b < 0x80 ? char32_t(b)
                : b < 0xC0     ? char32_t(Cp1251High[b - 0x80])
                               : char32_t(0x0410 + (b - 0xC0));
        }
    }
    std::string out;
    for (const char32_t c : points) {
        if (IsControl(c))
            out += Replacement;
        else
            AppendUtf8(out, c);
    }
    return out;
}

std::string DisplayName(const engine::TProgramName& name)
{
    return DisplayText(name.View(), name.CutInCharacter != 0);
}

size_t DisplayWidth(std::string_view utf8)
{
    return size_t(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

} // namespace ternox::game
