#pragma once

// Output files that are replaced whole, for every executable that writes files besides its
// standard output. Two steps:
//
//   1. Before anything is read or written, RefuseSameFiles(inputs, outputs): an output that
//      is the same file as an input, or as another output, is a bad command line.
//   2. TOutputFiles files; std::FILE* csv = files.Open(path); ... write to csv ...;
//      files.Commit();
//
// Each file is written to a temporary file in its target's folder; Commit flushes and syncs
// them all and only then renames each over its target, so the files of one set are replaced
// all or none. Until Commit succeeds no target is touched: on a failure, or when the set is
// destroyed without Commit (an exception on the way), the temporary files are removed and
// the old files stay as they were. A target that is not a regular file (a terminal,
// /dev/null, a pipe) is written straight to. A target that is a symbolic link keeps the
// link: the file it points to is replaced.
//
// Needs nothing but the C library, so any executable of the workbench can link it.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ternox::tool {

// An output file that cannot be written; the message names the file and the reason. The
// caller reports it and exits with 1.
class TWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An output named twice, or an output that names an input; the caller reports it as a bad
// command line and exits with 2.
class TSameFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws TSameFileError when an output is the same file as an input or as an earlier output.
// Files are compared by device and inode, so two names of one file (a link, "./x", "d/../x")
// are caught; an output that does not exist yet is compared by its folder and its name.
// Empty paths and outputs that are not regular files (/dev/null, a terminal) are skipped.
void RefuseSameFiles(
    const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

// The output files of one run, committed together.
class TOutputFiles {
public:
    TOutputFiles();
    ~TOutputFiles(); // removes the temporary files of a set not committed
    TOutputFiles(const TOutputFiles&) = delete;
    TOutputFiles& operator=(const TOutputFiles&) = delete;

    // Starts the file that will replace `path` and returns the stream to write it through;
    // the stream belongs to the set. Throws TWriteError when it cannot be started.
    std::FILE* Open(const std::string& path);
    // Starts the file for `path` with `bytes` as its whole contents.
    void Write(const std::string& path, std::string_view bytes);
    // Flushes and syncs every file, then renames each over its target. Throws TWriteError
    // naming the first file that failed; then no target has been replaced.
    void Commit();

private:
    struct TFile;
    void Discard();
    std::vector<std::unique_ptr<TFile>> Files;
};

// One output file replaced whole by `bytes`: a set of one, committed.
void WriteWholeFile(const std::string& path, std::string_view bytes);

} // namespace ternox::tool
