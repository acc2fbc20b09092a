/*
 * Maps language codes to TLanguage and back, and picks the window's language from an explicit
 * choice or a colon-separated preference list.
 */
#include "language.h"

namespace ternox::ui {

std::optional<TLanguage> LanguageNamed(std::string_view code)
{
    if (code == "ru")
        return TLanguage::Russian;
    if (code == "en")
        return TLanguage::English;
    return std::nullopt;
}

std::string_view LanguageCode(TLanguage language)
{
    return language == TLanguage::English ? "en" : "ru";
}

TLanguage ChooseLanguage(std::optional<TLanguage> asked, const char* preference)
{
    if (asked)
        return *asked;
    // A null pointer can't make a string_view, so no preference reads as an empty list and skips
    // the loop.
    std::string_view list = preference ? preference : "";
    while (!list.empty()) {
        const size_t colon = list.find(':');
        const std::string_view entry = list.substr(0, colon);
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        // "en", "en_GB", "en_GB.UTF-8", "en@quot": the language is what stands before the
        // territory, the encoding or the modifier.
        const std::optional<TLanguage> named
            = LanguageNamed(entry.substr(0, entry.find_first_of("_.@")));
        // With "de:en_GB:ru", "de" names nothing here and is passed over, then "en" ends the
        // search before "ru".
        if (named)
            return *named;
    }
    return TLanguage::Russian;
}

} // namespace ternox::ui
