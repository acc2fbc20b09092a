#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace ternox::tests {

// A private folder for files a test writes; removed with everything in it.
class TTempDir {
public:
    TTempDir()
    {
        std::string pattern
            = (std::filesystem::temp_directory_path() / "ternox-test-XXXXXX").string();
        Path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TTempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    // Writes `bytes` exactly as given into a file of this folder; returns its path.
    std::string Write(const std::string& name, std::string_view bytes) const
    {
        const std::string path = (std::filesystem::path(Path) / name).string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return path;
    }

    std::string Path;
};

// The whole of a file, byte for byte; empty when it cannot be read.
inline std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), {} };
}

// The names in a folder, sorted: a temporary file left behind shows here.
inline std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace ternox::tests
