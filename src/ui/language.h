#pragma once

// The window's language: Russian, as the game has always spoken, or English. The window's own
// texts and the messages of the tools it shows come in this language.
#include <optional>
#include <string_view>

namespace ternox::ui {

enum class TLanguage { Russian, English };

// The language of a code as --lang takes it, "ru" or "en"; nothing for any other.
std::optional<TLanguage> LanguageNamed(std::string_view code);

// "ru" or "en".
std::string_view LanguageCode(TLanguage language);

// The window's language: the one asked for on the command line; else English when the
// LANGUAGE preference (a list such as "en_GB:en" or "de:en:ru") names English before Russian;
// else Russian.
TLanguage ChooseLanguage(std::optional<TLanguage> asked, const char* preference);

} // namespace ternox::ui
