#include "engine/instruction.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace ternox::engine {
namespace {

// The README's table of operations is the instruction table, row for row.
TEST(OperationTableTest, theReadmeListsEveryOperationAsTheTableDefinesIt)
{
    std::ifstream file(std::string(TERNOX_PROGRAMS_DIR) + "/../README.md");
    const std::string readme { std::istreambuf_iterator<char>(file), {} };
    ASSERT_FALSE(readme.empty());
    for (const TOperation& operation : Operations) {
        const std::string row = "| `" + std::string(operation.Mnemonic) + "` | "
            + std::to_string(operation.Operands) + " | " + std::string(operation.Meaning) + " |";
        EXPECT_NE(readme.find(row), std::string::npos) << "missing: " << row;
    }
}

TEST(OperationTableTest, eachMnemonicDecodesToItsOwnOperation)
{
    for (const TOperation& operation : Operations) {
        EXPECT_EQ(Decode(ParseInstructionLine(operation.Mnemonic)), operation.Code);
        std::string upper(operation.Mnemonic);
        upper[0] = char(upper[0] - 'a' + 'A');
        EXPECT_EQ(Decode(ParseInstructionLine(upper)), TOpCode::None) << upper;
    }
}

} // namespace
} // namespace ternox::engine
