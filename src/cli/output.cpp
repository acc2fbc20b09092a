#include "output.h"

#include "game/display_text.h"

namespace ternox::cli {

std::string Pad(std::string text, size_t width, bool right)
{
    const size_t shown = game::DisplayWidth(text);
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
    std::fwrite(text.data(), 1, text.size(), out);
}

} // namespace ternox::cli
