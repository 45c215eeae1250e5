#pragma once
// Reading another program's SQLite database (Lutris, itch) while that program
// may be running: never waiting on its locks, never holding ours for longer
// than one SELECT, and never writing, creating or deleting a file beside its
// database.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/error.h"
#include "support/path_text.h"

namespace corvane {

// A BLOB cell: its bytes are never needed, only that the value is not text.
struct SqliteBlob {
    bool operator==(const SqliteBlob&) const = default;
};
using SqliteValue = std::variant<std::monostate, std::int64_t, double, std::string, SqliteBlob>;

// One row of a SELECT, its cells looked up by the names the SELECT gives its
// columns (exactly as written there, "AS" names included).
class SqliteRow {
public:
    SqliteRow(const std::vector<std::string>& names, const std::vector<SqliteValue>& values)
        : names_(names), values_(values) {}

    bool has(std::string_view column) const { return find(column) != nullptr; }
    // True for a NULL cell and for a column the SELECT does not give.
    bool isNull(std::string_view column) const;
    // A whole number: an INTEGER cell, or a finite REAL cell in the 64-bit
    // range (cut toward zero). Nothing for NULL, text and blobs.
    std::optional<std::int64_t> integer(std::string_view column) const;
    // An INTEGER or finite REAL cell as a number; nothing for the rest.
    std::optional<double> number(std::string_view column) const;
    // A TEXT cell; nothing for NULL, numbers and blobs.
    std::optional<std::string_view> text(std::string_view column) const;

private:
    const SqliteValue* find(std::string_view column) const;
    const std::vector<std::string>& names_;
    const std::vector<SqliteValue>& values_;
};

// Runs one SELECT over the database at path (UTF-8) and, once it has run to
// its end, hands each row to each in order. A rollback-journal database is
// opened read-only with no busy wait; one in WAL mode (its unmerged log read
// with it), one that a writer holds, and one that cannot be opened in place
// are read from a private copy of the database and its log or journal in the
// temporary folder, removed afterwards. Nothing beside the database is ever
// created, changed or deleted.
// Fails, with no row handed on, when the file is not a database, is damaged,
// the SELECT does not fit its tables, the read would take too long or use too
// much memory, or neither the database nor a copy can be read.
Result<> readSqliteRows(std::string_view path, std::string_view select,
                        const std::function<void(const SqliteRow&)>& each);

// The "file:" URI that SQLite reads path by, with the query parameters given
// ("mode=ro", ...; empty for none): '?', '#' and '%' percent-encoded, and on
// Windows separators turned to '/' and a drive path written file:///C:/....
std::string sqliteFileUri(std::string_view path, std::string_view parameters, PathStyle style);

}  // namespace corvane
