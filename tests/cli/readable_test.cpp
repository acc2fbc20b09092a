// Rates and lengths of time as the tools print them: three figures at most, in the unit
// that fits their size.
#include "tool/output.h"

#include <gtest/gtest.h>

namespace ternox::tool {
namespace {

TEST(ReadableTest, ratesAndTimesComeInTheUnitThatFitsTheirSize)
{
    const std::pair<double, const char*> rates[] = {
        { 0, "0 instructions/s" },
        { 0.5, "0.5 instructions/s" },
        { 0.042, "0.042 instructions/s" },
        { 7, "7 instructions/s" },
        { 42.25, "42.2 instructions/s" },
        { 850, "850 instructions/s" },
        { 999.6, "1 thousand instructions/s" },
        { 12500, "12.5 thousand instructions/s" },
        { 100000, "100 thousand instructions/s" },
        { 3.42e8, "342 million instructions/s" },
        { 1.5e9, "1.5 billion instructions/s" },
    };
    for (const auto& [rate, text] : rates)
        EXPECT_EQ(Rate(rate, "instructions"), text) << rate;
    const std::pair<double, const char*> times[] = {
        { 0.0004, "0.4 ms" },
        { 0.35, "350 ms" },
        { 0.9999, "1 s" },
        { 12.44, "12.4 s" },
        { 59.99, "1 min 0 s" },
        { 200, "3 min 20 s" },
        { 7500, "2 h 5 min" },
    };
    for (const auto& [seconds, text] : times)
        EXPECT_EQ(Duration(seconds), text) << seconds;
}

} // namespace
} // namespace ternox::tool
