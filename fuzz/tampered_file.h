#pragma once

// What the targets of tampered database files share: a fresh copy of a template file for each
// input, and the input's lines written into its columns as a hand with the sqlite3 shell would.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ternox::fuzz {

// A column that one input line sets, and the row it is set in, as an SQL condition.
struct TTamperedColumn {
    const char* Table;
    const char* Column;
    const char* Row;
};

// A new folder of the target's own under /tmp, named after `name`.
std::string MakeFolder(const char* name);

// `made` copied over `path`, whole.
void CopyTemplate(const std::string& made, const std::string& path);

// Each input line sets one column of `columns` in turn, past the tables' checks, to an integer
// ("i-12"), a real ("r2.5"), a text ("tabc"), bytes ("bxyz") or NULL ("n"); an empty line keeps
// the column's value.
void TamperColumns(const std::string& path, std::span<const TTamperedColumn> columns,
    const uint8_t* data, size_t size);

} // namespace ternox::fuzz
