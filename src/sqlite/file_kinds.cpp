#include "file_kinds.h"

namespace ternox::sqlite {

// Schema 2 of a hill keeps the source a program was added from, 3 the queue of programs
// submitted to a served hill; a hill of an older one is upgraded when it is written.
const TFileKind HillFile { "hill", "not a hill", "ternox-hill", "a standing hill of ternox-hill",
    0x54726e78 /* "Trnx" */, 3,
    // An add waits for another add's write, which takes a moment, or for a reader.
    120000, "another add held the hill for too long; nothing was written" };

const TFileKind RunFile { "run", "not a run of ternox-evolve", "ternox-evolve",
    "a run of ternox-evolve", 0x54726e65 /* "Trne" */, 1,
    // A command waits for a generation's write, which takes a moment.
    60000, "another command held the run for too long; nothing was written" };

std::array<const TFileKind*, 2> KnownKinds()
{
    return { &HillFile, &RunFile };
}

} // namespace ternox::sqlite
