// The shard merge on whole files: the input, cut at each line "--", is one to three shard
// files, merged as --merge reads them. They are refused with a message that names the file,
// or merged; nothing else may happen (no other error, no crash, no endless read).
#include "cli/merge.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace ternox::cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = [] {
        std::string pattern = "/tmp/ternox-fuzz-shards-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    static std::FILE* const out = std::fopen("/dev/null", "w");
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    TOptions options;
    options.Merge = true;
    options.Json = size > 0 && data[0] % 2 == 1;
    for (int k = 0; k < 3 && (k == 0 || !rest.empty()); ++k) {
        const size_t cut = rest.find("\n--\n");
        const std::string_view file = rest.substr(0, cut);
        rest = cut == rest.npos ? std::string_view() : rest.substr(cut + 4);
        const std::string path = folder + "/" + std::to_string(k + 1) + ".jsonl";
        std::FILE* written = std::fopen(path.c_str(), "wb");
        if (!written || std::fwrite(file.data(), 1, file.size(), written) != file.size()
            || std::fclose(written) != 0)
            std::abort();
        options.Files.push_back(path);
    }
    try {
        RunMerge(options, out);
    } catch (const TShardError& error) {
        if (std::string_view(error.what()).rfind(folder + "/", 0) != 0
            && std::string_view(error.what()).find(" of ") == std::string_view::npos)
            std::abort(); // a refusal names the file, or says which shards are missing
    }
    return 0;
}
