/*
 * Checks the assembler's diagnostics in Russian and in English, through the language that
 * messages::UseLanguage selects. That choice is shared state outside the fixture: it affects
 * whatever is assembled and formatted afterwards, so the order of the UseLanguage and Assemble
 * calls matters. Both tests start in English, switch to Russian and return to English to see the
 * first wording again.
 */
#include "asm/assembler.h"
#include "asm/messages.h"

#include <gtest/gtest.h>
#include <string>

namespace ternox::assembler {
namespace {

// The messages in a language for the length of a test, English again after it.
class MessagesTest : public ::testing::Test {
protected:
    // Resetting in the destructor also covers a test that ends early, which would otherwise leave
    // Russian to the tests run after it.
    ~MessagesTest() override { messages::UseLanguage("en"); }

    static std::string Said(std::string_view source)
    {
        std::string text;
        for (const TDiagnostic& diagnostic : Assemble(source, "t.tsm").Diagnostics)
            text += FormatDiagnostic("t.tsm", diagnostic);
        return text;
    }
};

TEST_F(MessagesTest, aSourcesErrorsAreSaidInRussianWithTheirLinesAndCarets)
{
    const std::string source = ".name Бег\n  MOV\n  jmp далеко\n  kil 1\n";
    // Taken before the switch, to be compared with the text after switching back.
    const std::string english = Said(source);
    messages::UseLanguage("ru");
    EXPECT_EQ(Said(source),
        "t.tsm:2:3: ошибка: неизвестная операция «MOV»: операции пишутся строчными буквами, "
        "«mov»\n  MOV\n  ^\n"
        "t.tsm:3:7: ошибка: неожиданный символ «д» в значении\n  jmp далеко\n      ^\n"
        "t.tsm:4:3: ошибка: неизвестная операция «kil»; может быть, «kll»?\n  kil 1\n  ^\n");
    messages::UseLanguage("en");
    EXPECT_EQ(Said(source), english);
    EXPECT_NE(english.find("t.tsm:2:3: error: unknown operation 'MOV'"), std::string::npos);
}

// Russian counts take three forms: 1 and 21 one, 2 to 4 and 22 another, 5 to 20 and 11 a third.
TEST_F(MessagesTest, countsTakeTheFormsOfRussianNumbers)
{
    messages::UseLanguage("ru");
    const struct {
        uint64_t N;
        const char* Said;
    } cases[] = {
        { 1, "ещё 1 ошибка не показана" },
        { 3, "ещё 3 ошибки не показаны" },
        { 5, "ещё 5 ошибок не показано" },
        { 11, "ещё 11 ошибок не показано" },
        { 21, "ещё 21 ошибка не показана" },
        { 22, "ещё 22 ошибки не показаны" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(messages::Plural("asm.more-errors", "%lld more error not shown",
                      "%lld more errors not shown", c.N, c.N),
            c.Said);
    // The assembler's own summing line, past its twenty errors.
    std::string source;
    // Three errors more than are listed, so the last diagnostic must count exactly 3.
    for (int k = 0; k < MostErrors + 3; ++k)
        source += "  kil\n";
    const TAssembly assembly = Assemble(source, "t.tsm");
    EXPECT_EQ(assembly.Diagnostics.back().Message, "ещё 3 ошибки не показаны");
    messages::UseLanguage("en");
    // Message holds finished text, so the source is assembled again to get it in English.
    EXPECT_EQ(Assemble(source, "t.tsm").Diagnostics.back().Message, "3 more errors not shown");
}

} // namespace
} // namespace ternox::assembler
