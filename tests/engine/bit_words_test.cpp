/*
 * Checks CountBits and WordsUsed on seven 64-bit words against patterns set by hand, and CountBits
 * also against a plain popcount per word over random words.
 */
#include "engine/geometry.h"

#include <array>
#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>

namespace ternox::engine {
namespace {

using TWords = std::array<uint64_t, 7>; // the scan words of an arena

int PopulationOf(const TWords& words)
{
    int count = 0;
    for (uint64_t word : words)
        count += std::popcount(word);
    return count;
}

TEST(BitWordsTest, countBitsAddsEveryWordsBitsPastWhatOneByteHolds)
{
    EXPECT_EQ(CountBits(TWords {}), 0);
    TWords full;
    full.fill(~uint64_t(0));
    EXPECT_EQ(CountBits(full), 448); // every byte's sum is 56, the whole past 255
    TWords ends {};
    ends[0] = 1;
    ends[6] = uint64_t(1) << 63;
    EXPECT_EQ(CountBits(ends), 2);
    // The fixed seed gives the same words in every run, so the k printed on a failure leads back
    // to the same input.
    std::mt19937_64 random(7);
    for (int k = 0; k < 1000; ++k) {
        TWords words;
        for (uint64_t& word : words)
            word = random() & random(); // sparse and dense words alike
        ASSERT_EQ(CountBits(words), PopulationOf(words)) << k;
    }
}

TEST(BitWordsTest, wordsUsedNamesEachWordThatIsNotZero)
{
    EXPECT_EQ(WordsUsed(TWords {}), 0u);
    TWords words {};
    // The top bit of one word and the bottom bit of another: a test of only half a word would miss
    // one of them.
    words[1] = uint64_t(1) << 63;
    words[6] = 1;
    EXPECT_EQ(WordsUsed(words), (1u << 1) | (1u << 6));
    words.fill(~uint64_t(0));
    EXPECT_EQ(WordsUsed(words), 0x7fu);
}

} // namespace
} // namespace ternox::engine
