#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ternox::tool {

// Pads `text` with blanks to `width` columns as shown on a terminal (UTF-8 aware), on the
// right or, with `right`, on the left.
std::string Pad(std::string text, size_t width, bool right = false);

// How many terminal columns a UTF-8 text takes: one per character, none for a combining mark
// or a zero-width character (a byte-order mark among them), two for a wide East Asian one.
size_t ShownWidth(std::string_view utf8);

// A number with one decimal: 12.5.
std::string Fixed(double value);

// A round step for a chart's axis, 1, 2 or 5 times a power of ten, giving at most five steps
// up to `most`.
int64_t AxisStep(int64_t most);

// A rate as a person reads it at once, in three figures at most and a word for its size:
// Rate(3.42e8, "instructions") is "342 million instructions/s", and 0.5 battles a second is
// "0.5 battles/s".
std::string Rate(double perSecond, std::string_view what);

// A length of time in the unit that fits it: "0.4 ms", "350 ms", "12.4 s", "3 min 20 s",
// "2 h 5 min".
std::string Duration(double seconds);

// Standard output could not be written: the reason is the error number.
class TOutputError : public std::runtime_error {
public:
    explicit TOutputError(int error)
        : std::runtime_error("standard output")
        , Error(error)
    {
    }
    int Error;
};

// Writes to the runner's standard output; throws TOutputError when the text did not all go
// out, so that a run into a full disk stops at once and says why.
void Write(std::FILE* out, const std::string& text);

// Sends what is buffered for standard output on its way; throws TOutputError as Write does.
void Flush(std::FILE* out);

// Writes to an output file, which is checked when it is closed (its name is known there).
void WriteFile(std::FILE* file, const std::string& text);

} // namespace ternox::tool
