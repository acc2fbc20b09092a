// The shard reader on arbitrary lines: a line is refused, or what is read from it writes back
// as a line that reads the same.
#include "cli/json_value.h"
#include "cli/shard.h"

#include <cstdlib>
#include <string_view>

using namespace ternox::cli;

namespace {

// A refusal inside the check ends that check alone, so the next reader still gets its turn with
// the same value. An exception of another type passes through.
template<typename TCheck> void IfReadable(TCheck check)
{
    try {
        check();
    } catch (const TJsonError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    TJsonValue value;
    try {
        value = ParseJson(line);
    } catch (const TJsonError&) {
        return 0;
    }
    IfReadable([&] {
        // The first written line is the yardstick, not the input, whose spacing may differ from
        // the writer's: reading it back and writing again must give the same bytes.
        const std::string written = ShardHeaderLine(ReadShardHeader(value));
        if (ShardHeaderLine(ReadShardHeader(ParseJson(written))) != written)
            std::abort();
    });
    // The reader is told how many programs to expect and whether there are dumps, so the same
    // value is tried under all six pairings; one may accept what another refuses.
    for (const int programs : { 2, 4, 15 }) {
        for (const bool dump : { false, true }) {
            IfReadable([&] {
                uint64_t round = 0;
                const TRoundResult read = ReadShardRound(value, programs, dump, INT32_MAX, round);
                const std::string written = ShardRoundLine(round, read, programs, dump);
                uint64_t again = 0;
                const TRoundResult reread
                    = ReadShardRound(ParseJson(written), programs, dump, INT32_MAX, again);
                // The round number comes back through the last argument, apart from the result, so
                // it is compared on its own as well as through the line.
                if (again != round || ShardRoundLine(again, reread, programs, dump) != written)
                    std::abort();
            });
        }
    }
    for (const size_t programs : { 2, 15, 100 }) {
        IfReadable([&] {
            const std::string written = ShardProfileLines({ ReadShardProfile(value, programs) });
            if (ShardProfileLines({ ReadShardProfile(ParseJson(written), programs) }) != written)
                std::abort();
        });
    }
    IfReadable([&] {
        const std::string written = ShardPairingLine(ReadShardPairing(value));
        if (ShardPairingLine(ReadShardPairing(ParseJson(written))) != written)
            std::abort();
    });
    return 0;
}
