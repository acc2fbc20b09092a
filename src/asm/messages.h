#pragma once

// The messages of the assembler and the loader, from the GNU gettext catalogue "ternox": each
// has a stable identifier (its gettext context, "asm.unknown-operation") and an English text,
// which is the message wherever the catalogue has no translation. The tools follow the locale
// as GCC does (LANGUAGE, LC_ALL, LC_MESSAGES, LANG); under LC_ALL=C every message is the
// English text, byte for byte. The texts are printf formats: a translation may take its
// arguments in another order ("%2$s ... %1$s").
#include <cstdint>
#include <string>
#include <type_traits>

namespace ternox::messages {

// The tools' messages follow the locale's: called once by a tool's main.
void FollowLocale();
// The messages in `language` ("ru", "en") from now on, whatever the locale: the window's.
void UseLanguage(const char* language);

// The text of message `id` in the language of the messages, its English `text` without one.
std::string Lookup(const char* id, const char* text);
// The same for a message that counts `n`: its English `one` and `many` for 1 and the rest,
// and as many forms as the language has.
std::string LookupPlural(const char* id, const char* one, const char* many, uint64_t n);

namespace detail {
std::string Format(const char* format, ...);
// The arguments kept for the format: numbers as long long, text as a string of its own.
template<typename T> auto Keep(const T& value)
{
    if constexpr (std::is_integral_v<T>)
        return (long long)value;
    else
        return std::string(value);
}
inline const char* Pass(const std::string& text)
{
    return text.c_str();
}
inline long long Pass(long long value)
{
    return value;
}
template<typename... Kept> std::string FormatKept(const std::string& format, const Kept&... kept)
{
    return Format(format.c_str(), Pass(kept)...);
}
} // namespace detail

// Message `id`, its arguments put in: text as %s, numbers as %lld.
template<typename... Args>
std::string Message(const char* id, const char* text, const Args&... args)
{
    return detail::FormatKept(Lookup(id, text), detail::Keep(args)...);
}

template<typename... Args>
std::string Plural(
    const char* id, const char* one, const char* many, uint64_t n, const Args&... args)
{
    return detail::FormatKept(LookupPlural(id, one, many, n), detail::Keep(args)...);
}

} // namespace ternox::messages
