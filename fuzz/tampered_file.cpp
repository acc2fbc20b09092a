/*
 * Prepares one tampered database for each input: a caller makes its folder and template once, then
 * copies the template over a working file and has the input's lines written into it. The copy has
 * to come first, because it wipes what the last input changed. A failed set-up aborts, while a
 * value that SQLite refuses is passed over.
 */
#include "tampered_file.h"

#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace ternox::fuzz {

std::string MakeFolder(const char* name)
{
    std::string pattern = std::string("/tmp/ternox-fuzz-") + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

void CopyTemplate(const std::string& made, const std::string& path)
{
    // libFuzzer's timer signal can interrupt the copy: then it is made again, whole.
    for (;;) {
        std::error_code error;
        std::filesystem::copy_file(
            made, path, std::filesystem::copy_options::overwrite_existing, error);
        if (!error)
            return;
        if (error != std::errc::interrupted)
            std::abort();
    }
}

void TamperColumns(const std::string& path, std::span<const TTamperedColumn> columns,
    const uint8_t* data, size_t size)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        std::abort();
    // This holds for the one connection and lifts CHECK constraints alone; NOT NULL and UNIQUE
    // still apply.
    sqlite3_exec(db, "PRAGMA ignore_check_constraints = 1", nullptr, nullptr, nullptr);
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (const TTamperedColumn& column : columns) {
        if (rest.empty())
            break;
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == rest.npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty())
            continue; // the column keeps its value
        sqlite3_stmt* update = nullptr;
        // SQL takes no parameter for a table, a column or a condition, so these are joined in from
        // the target's list; the input's bytes enter through the bound value.
        const std::string sql = std::string("UPDATE ") + column.Table + " SET " + column.Column
            + " = ? WHERE " + column.Row;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &update, nullptr) != SQLITE_OK)
            std::abort();
        const std::string value(line.substr(1));
        switch (line[0]) {
        case 'i':
            // "i-12" binds -12. Without digits strtoll gives 0, and beyond 64 bits the nearest
            // limit, so a number is bound in each case.
            sqlite3_bind_int64(update, 1, std::strtoll(value.c_str(), nullptr, 10));
            break;
        case 'r':
            sqlite3_bind_double(update, 1, std::strtod(value.c_str(), nullptr));
            break;
        case 'b':
            sqlite3_bind_blob(update, 1, value.data(), int(value.size()), SQLITE_TRANSIENT);
            break;
        case 'n':
            sqlite3_bind_null(update, 1);
            break;
        default:
            // Any other first letter means text as well, and is cut off like the 't': "tabc" and
            // "zabc" both store "abc".
            sqlite3_bind_text(update, 1, value.data(), int(value.size()), SQLITE_TRANSIENT);
        }
        sqlite3_step(update); // a NOT NULL or UNIQUE refusal leaves the value as it was
        sqlite3_finalize(update);
    }
    sqlite3_close(db);
}

} // namespace ternox::fuzz
