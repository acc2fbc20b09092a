/*
 * Holds the Operations table against the Markdown tables that describe it and against Decode. The
 * first test builds a row of text from an operation and searches a document for it; the second
 * passes the mnemonics through ParseInstructionLine and Decode and expects the operation's own
 * code back.
 */
#include "engine/instruction.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace ternox::engine {
namespace {

// A document's short table of operations is the instruction table, row for row: the
// README's in English, the Russian guide's in Russian.
struct TTableDocument {
    const char* Path; // from the source tree's root
    // Selects the column of the instruction table that the document must repeat, so one test body
    // serves both languages.
    std::string_view TOperation::*Meaning;
};

class OperationTableTest : public ::testing::TestWithParam<TTableDocument> { };

TEST_P(OperationTableTest, listsEveryOperationAsTheTableDefinesIt)
{
    std::ifstream file(std::string(TERNOX_PROGRAMS_DIR) + "/../" + GetParam().Path);
    const std::string text { std::istreambuf_iterator<char>(file), {} };
    // A file that did not open reads as empty text; stopping here reports its path once instead of
    // every row.
    ASSERT_FALSE(text.empty()) << GetParam().Path;
    for (const TOperation& operation : Operations) {
        const std::string row = "| `" + std::string(operation.Mnemonic) + "` | "
            + std::to_string(operation.Operands) + " | "
            + std::string(operation.*GetParam().Meaning) + " |";
        EXPECT_NE(text.find(row), std::string::npos) << GetParam().Path << " misses: " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, OperationTableTest,
    ::testing::Values(TTableDocument { "README.md", &TOperation::Meaning },
        TTableDocument { "docs/language.ru.md", &TOperation::MeaningRu }));

TEST(OperationDecodeTest, eachMnemonicDecodesToItsOwnOperation)
{
    for (const TOperation& operation : Operations) {
        EXPECT_EQ(Decode(ParseInstructionLine(operation.Mnemonic)), operation.Code);
        std::string upper(operation.Mnemonic);
        // Turns 'm' into 'M' by its distance from 'a', so "mov" becomes "Mov"; this relies on
        // mnemonics starting in lower case.
        upper[0] = char(upper[0] - 'a' + 'A');
        EXPECT_EQ(Decode(ParseInstructionLine(upper)), TOpCode::None) << upper;
    }
}

} // namespace
} // namespace ternox::engine
