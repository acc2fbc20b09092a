// Inputs the fuzzers once found faults with, kept as ordinary cases.
#include "engine/arena.h"

#include <gtest/gtest.h>

namespace ternox::engine {
namespace {

TEST(FuzzRegressionTest, anEmptyViewWithoutStorageReadsAsAnEmptyFile)
{
    TMemorySource source { std::string_view() };
    const TProgramText text = ReadProgram(source);
    EXPECT_EQ(text.Name.Length, 0);
    EXPECT_EQ(text.LinesRead, 0);
}

} // namespace
} // namespace ternox::engine
