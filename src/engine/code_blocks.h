#pragma once

// The pool of code blocks, inside the engine: a cell's code is a block that cells share
// until one of them writes into it (copy on write). The hot parts are here, inline; the
// copies are in code_blocks.cpp.
#include "arena.h"

namespace ternox::engine {

inline void TArena::Release(uint32_t code)
{
    const uint32_t block = code / BlockSpan;
    TERNOX_EXPECTS(block == 0 || References[block] > 0);
    if (block != 0 && --References[block] == 0)
        FreeBlocks[size_t(FreeCount++)] = uint16_t(block);
}

// `to` takes the whole record of `from`, sharing its block.
inline void TArena::Share(TMachine& to, const TMachine& from)
{
    if (from.Code() != 0)
        ++References[from.Pc / BlockSpan];
    Release(to.Code());
    to = from;
}

} // namespace ternox::engine
