// The window's language: Russian unless the command line or the LANGUAGE preference asks for
// English first.
#include "ui/language.h"

#include <gtest/gtest.h>

namespace ternox::ui {
namespace {

TEST(Language, isRussianUnlessEnglishIsAskedForOrPreferredBeforeRussian)
{
    struct TCase {
        std::optional<TLanguage> Asked;
        const char* Preference;
        TLanguage Chosen;
    };
    // A language asked for outright wins over the preference, as the last two rows show. Otherwise
    // the preference is a colon-separated list read in order, and the first entry for either
    // language decides: "de:en_US:ru" passes over "de" and settles on "en_US", while "ru:en" stays
    // Russian.
    const TCase cases[] = {
        { std::nullopt, nullptr, TLanguage::Russian },
        { std::nullopt, "", TLanguage::Russian },
        { std::nullopt, "de:fr", TLanguage::Russian },
        { std::nullopt, "en", TLanguage::English },
        { std::nullopt, "en_GB.UTF-8", TLanguage::English },
        { std::nullopt, "de:en_US:ru", TLanguage::English },
        { std::nullopt, "ru:en", TLanguage::Russian },
        { std::nullopt, "ru_RU@latin:en", TLanguage::Russian },
        { std::nullopt, "eng:ru", TLanguage::Russian }, // "eng" is no code of English
        { TLanguage::Russian, "en", TLanguage::Russian },
        { TLanguage::English, "ru", TLanguage::English },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ChooseLanguage(c.Asked, c.Preference), c.Chosen)
            << (c.Preference ? c.Preference : "(none)");
    // A name has to match the lower-case code exactly, so "EN" gives no value instead of English
    // or the Russian default.
    EXPECT_EQ(LanguageNamed("en"), TLanguage::English);
    EXPECT_EQ(LanguageNamed("ru"), TLanguage::Russian);
    EXPECT_EQ(LanguageNamed("EN"), std::nullopt);
    EXPECT_EQ(LanguageCode(TLanguage::English), "en");
}

} // namespace
} // namespace ternox::ui
