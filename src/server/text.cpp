/*
 * Decides whether bytes can be shown as text and makes them showable when not. ShownLines asks
 * IsUtf8 first and falls back to hill::ShownText, line by line.
 */
#include "text.h"

#include "hill/runner_link.h"

#include <algorithm>

namespace ternox::server {

bool IsUtf8(std::string_view text, bool lines)
{
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte gives 0 and is refused.
        const size_t length = c < 0x80 ? 1
            : (c >> 5) == 6            ? 2
            : (c >> 4) == 14           ? 3
            : (c >> 3) == 30           ? 4
                                       : 0;
        const bool control = c < 0x20 && !(lines && (c == '\n' || c == '\r' || c == '\t'));
        if (length == 0 || i + length > text.size() || control || c == 0x7f || c == 0xc0
            || c == 0xc1 || c > 0xf4)
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2)
                return false;
        i += length;
    }
    return true;
}

std::string ShownLines(const std::string& bytes)
{
    if (IsUtf8(bytes))
        return bytes;
    std::string out;
    size_t start = 0;
    while (start < bytes.size()) {
        // Without a further line break the end is the size, so none is added.
        const size_t end = std::min(bytes.find('\n', start), bytes.size());
        out += hill::ShownText(bytes.substr(start, end - start));
        if (end < bytes.size())
            out += '\n';
        start = end + 1;
    }
    return out;
}

} // namespace ternox::server
