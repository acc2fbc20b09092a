#include "messages.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <libintl.h>
#include <mutex>
#include <vector>

// Raised to tell gettext that the language changed, as the gettext manual asks.
extern "C" int _nl_msg_cat_cntr;

namespace ternox::messages {

namespace {

constexpr const char* Domain = "ternox";

// The catalogues lie in share/locale beside bin/: in the build and where the game is installed.
void Bind()
{
    static std::once_flag bound;
    std::call_once(bound, [] {
        std::error_code error;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
        const std::filesystem::path folder = error
            ? std::filesystem::path(TERNOX_LOCALE_DIR)
            : exe.parent_path().parent_path() / "share" / "locale";
        bindtextdomain(
            Domain, std::filesystem::exists(folder, error) ? folder.c_str() : TERNOX_LOCALE_DIR);
        bind_textdomain_codeset(Domain, "UTF-8");
    });
}

// The catalogue's key for a message with a context: the context, EOT, the text.
std::string Key(const char* id, const char* text)
{
    return std::string(id) + '\004' + text;
}

} // namespace

void FollowLocale()
{
    std::setlocale(LC_MESSAGES, "");
}

void UseLanguage(const char* language)
{
    setenv("LANGUAGE", language, 1);
    // In the C locale gettext translates nothing: the C locale in UTF-8 lets LANGUAGE count.
    const char* now = std::setlocale(LC_MESSAGES, nullptr);
    if (!now || std::strcmp(now, "C") == 0 || std::strcmp(now, "POSIX") == 0)
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    ++_nl_msg_cat_cntr;
}

std::string Lookup(const char* id, const char* text)
{
    Bind();
    const std::string key = Key(id, text);
    const char* found = dgettext(Domain, key.c_str());
    return found == key.c_str() || std::strcmp(found, key.c_str()) == 0 ? text : found;
}

std::string LookupPlural(const char* id, const char* one, const char* many, uint64_t n)
{
    Bind();
    const std::string key = Key(id, one);
    const char* found = dngettext(Domain, key.c_str(), many, (unsigned long)n);
    if (std::strcmp(found, key.c_str()) == 0)
        return one;
    return found;
}

namespace detail {

std::string Format(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length < 0) {
        va_end(again);
        return format;
    }
    std::vector<char> text(size_t(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    return std::string(text.data(), size_t(length));
}

} // namespace detail

} // namespace ternox::messages
