#include "discovery/sqlite_read.h"

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/text.h"

namespace corvane {
namespace {

// Past these a database is not one of the small libraries we read: the read
// stops rather than fill memory or the temporary folder.
constexpr std::size_t kMaxRowBytes = 64u << 20;
constexpr std::size_t kMaxRows = 1'000'000;
constexpr std::uint64_t kMaxCopyBytes = 512ull << 20;
constexpr int kMaxCellBytes = 16 << 20;
// The progress handler runs every kProgressSteps virtual machine steps; a
// SELECT that needs more than kMaxProgressCalls of them is a hostile or
// broken database (a view or join that never ends), not a game library.
constexpr int kProgressSteps = 10'000;
constexpr int kMaxProgressCalls = 5'000;
constexpr int kCopyAttempts = 3;

constexpr std::string_view kHeaderMagic{"SQLite format 3\0", 16};

// The VFS that the live database is opened through: the system's own, except
// that it opens every named file read-only, never creates one and never
// deletes one. Should the database turn to WAL mode between our look at its
// header and the open, SQLite would otherwise create an empty -wal beside it,
// even on a connection opened read-only; the -shm index is opened by the
// system VFS itself, and "readonly_shm=1" keeps that from being created.
sqlite3_vfs* gBaseVfs = nullptr;
sqlite3_vfs gReadOnlyVfs{};
constexpr const char* kReadOnlyVfsName = "corvane-read-only";

int readOnlyOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    file->pMethods = nullptr;
    if (name != nullptr) {
        if (flags & SQLITE_OPEN_CREATE) {
            int exists = 0;
            if (gBaseVfs->xAccess(gBaseVfs, name, SQLITE_ACCESS_EXISTS, &exists) != SQLITE_OK || !exists)
                return SQLITE_CANTOPEN;
        }
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    }
    return gBaseVfs->xOpen(gBaseVfs, name, file, flags, outFlags);
}

sqlite3_vfs* readOnlyVfs() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        gBaseVfs = sqlite3_vfs_find(nullptr);
        if (gBaseVfs == nullptr) return;
        sqlite3_vfs& v = gReadOnlyVfs;
        v.iVersion = 2;
        v.szOsFile = gBaseVfs->szOsFile;
        v.mxPathname = gBaseVfs->mxPathname;
        v.zName = kReadOnlyVfsName;
        v.xOpen = readOnlyOpen;
        v.xDelete = [](sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; };
        v.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
            return gBaseVfs->xAccess(gBaseVfs, name, flags, out);
        };
        v.xFullPathname = [](sqlite3_vfs*, const char* name, int n, char* out) {
            return gBaseVfs->xFullPathname(gBaseVfs, name, n, out);
        };
        v.xDlOpen = [](sqlite3_vfs*, const char* name) { return gBaseVfs->xDlOpen(gBaseVfs, name); };
        v.xDlError = [](sqlite3_vfs*, int n, char* out) { gBaseVfs->xDlError(gBaseVfs, n, out); };
        v.xDlSym = [](sqlite3_vfs*, void* lib, const char* sym) { return gBaseVfs->xDlSym(gBaseVfs, lib, sym); };
        v.xDlClose = [](sqlite3_vfs*, void* lib) { gBaseVfs->xDlClose(gBaseVfs, lib); };
        v.xRandomness = [](sqlite3_vfs*, int n, char* out) { return gBaseVfs->xRandomness(gBaseVfs, n, out); };
        v.xSleep = [](sqlite3_vfs*, int us) { return gBaseVfs->xSleep(gBaseVfs, us); };
        v.xCurrentTime = [](sqlite3_vfs*, double* out) { return gBaseVfs->xCurrentTime(gBaseVfs, out); };
        v.xGetLastError = [](sqlite3_vfs*, int n, char* out) { return gBaseVfs->xGetLastError(gBaseVfs, n, out); };
        v.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) {
            if (gBaseVfs->iVersion >= 2 && gBaseVfs->xCurrentTimeInt64 != nullptr)
                return gBaseVfs->xCurrentTimeInt64(gBaseVfs, out);
            double days = 0;
            const int rc = gBaseVfs->xCurrentTime(gBaseVfs, &days);
            *out = static_cast<sqlite3_int64>(days * 86'400'000.0);
            return rc;
        };
        ok = sqlite3_vfs_register(&v, 0) == SQLITE_OK;
    });
    return ok ? &gReadOnlyVfs : nullptr;
}

struct Table {
    std::vector<std::string> names;
    std::vector<std::vector<SqliteValue>> rows;
};

// A failed read: SQLite's primary result code (0 when the failure is ours)
// and what to tell.
struct ReadFailure {
    int code = 0;
    std::string message;
};

// Whether a copy of the files could be read where the files themselves could
// not: a writer's lock, a hot journal that a read-only connection cannot roll
// back, a file or folder we may not open in place; not damage, nor a SELECT
// that does not fit the tables.
bool copyMayHelp(const ReadFailure& f) {
    switch (f.code) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_PERM:
        case SQLITE_PROTOCOL:
            return true;
        default:
            return false;
    }
}

struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close_v2(db); }
};

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

ReadFailure failureOf(sqlite3* db, int rc) {
    return {rc & 0xff, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
}

std::expected<Table, ReadFailure> runSelect(const std::string& uri, int flags, const char* vfs,
                                            std::string_view select) {
    Connection c;
    int rc = sqlite3_open_v2(uri.c_str(), &c.db, flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                             vfs);
    if (rc != SQLITE_OK) return std::unexpected(failureOf(c.db, rc));
    // A writer that holds its lock is never waited on: the copy is read instead.
    sqlite3_busy_timeout(c.db, 0);
    // The database is outside input: nothing in its schema runs, and damage is
    // an error rather than a read past a page.
    sqlite3_db_config(c.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(c.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(c.db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(c.db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_limit(c.db, SQLITE_LIMIT_LENGTH, kMaxCellBytes);
    int progressCalls = 0;
    sqlite3_progress_handler(
        c.db, kProgressSteps, [](void* calls) { return ++*static_cast<int*>(calls) > kMaxProgressCalls ? 1 : 0; },
        &progressCalls);
    for (const char* pragma : {"PRAGMA query_only=1", "PRAGMA cell_size_check=1"}) {
        rc = sqlite3_exec(c.db, pragma, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return std::unexpected(failureOf(c.db, rc));
    }

    Statement s;
    const char* tail = nullptr;
    rc = sqlite3_prepare_v2(c.db, select.data(), static_cast<int>(select.size()), &s.stmt, &tail);
    if (rc != SQLITE_OK) return std::unexpected(failureOf(c.db, rc));
    // One statement that reads and gives rows: ATTACH also counts as
    // read-only, and what follows a first statement would never run.
    const std::string_view rest =
        tail != nullptr ? select.substr(static_cast<std::size_t>(tail - select.data())) : std::string_view();
    if (s.stmt == nullptr || !sqlite3_stmt_readonly(s.stmt) || sqlite3_column_count(s.stmt) == 0 ||
        !trimSpace(rest).empty())
        return std::unexpected(ReadFailure{0, "not one SELECT"});

    Table t;
    const int columns = sqlite3_column_count(s.stmt);
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(s.stmt, i);
        t.names.emplace_back(name != nullptr ? name : "");
    }
    std::size_t bytes = 0;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        if (t.rows.size() >= kMaxRows) return std::unexpected(ReadFailure{0, "too many rows"});
        auto& row = t.rows.emplace_back();
        row.reserve(columns);
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(s.stmt, i)) {
                case SQLITE_INTEGER: row.emplace_back(std::int64_t{sqlite3_column_int64(s.stmt, i)}); break;
                case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(s.stmt, i)); break;
                case SQLITE_TEXT: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, i));
                    const int n = sqlite3_column_bytes(s.stmt, i);
                    if (text == nullptr && n > 0) return std::unexpected(failureOf(c.db, SQLITE_NOMEM));
                    bytes += static_cast<std::size_t>(n);
                    row.emplace_back(std::string(text != nullptr ? text : "", static_cast<std::size_t>(n)));
                    break;
                }
                case SQLITE_BLOB: row.emplace_back(SqliteBlob{}); break;
                default: row.emplace_back(std::monostate{}); break;
            }
        }
        bytes += sizeof(SqliteValue) * static_cast<std::size_t>(columns);
        if (bytes > kMaxRowBytes) return std::unexpected(ReadFailure{0, "rows too large"});
    }
    if (rc != SQLITE_DONE) return std::unexpected(failureOf(c.db, rc));
    return t;
}

// A folder of our own in the system's temporary folder, removed with the object.
class PrivateFolder {
public:
    static std::optional<PrivateFolder> create() {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) return std::nullopt;
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::array<std::uint8_t, 8> random{};
            if (!platform::secureRandomBytes(random)) return std::nullopt;
            std::filesystem::path dir = base / platform::fsPath("corvane-sqlite-" + hexLower(random));
            if (std::filesystem::create_directory(dir, ec) && !ec) {
                std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
                return PrivateFolder(std::move(dir));
            }
        }
        return std::nullopt;
    }
    PrivateFolder(PrivateFolder&& other) noexcept : dir_(std::move(other.dir_)) { other.dir_.clear(); }
    PrivateFolder& operator=(PrivateFolder&&) = delete;
    ~PrivateFolder() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    std::string file(std::string_view name) const { return platform::pathText(dir_ / platform::fsPath(name)); }

private:
    explicit PrivateFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}
    std::filesystem::path dir_;
};

// Copies from to a new file to, through the reader that shares the file with
// its writer. Gives the bytes copied, nothing on a failure or past budget.
std::optional<std::uint64_t> copyFile(const std::string& from, const std::string& to, std::uint64_t budget) {
    platform::FileReader in(from);
    if (!in.isOpen()) return std::nullopt;
    std::ofstream out(platform::fsPath(to), std::ios::binary | std::ios::trunc);
    if (!out) return std::nullopt;
    std::vector<char> buffer(1u << 16);
    std::uint64_t total = 0;
    while (const std::size_t n = in.read(buffer.data(), buffer.size())) {
        total += n;
        if (total > budget) return std::nullopt;
        out.write(buffer.data(), static_cast<std::streamsize>(n));
        if (!out) return std::nullopt;
    }
    out.close();
    if (in.failed() || !out) return std::nullopt;
    return total;
}

constexpr std::array<std::string_view, 3> kCompanions = {"", "-wal", "-journal"};

// The database with its unmerged log (-wal) or its rollback journal, copied
// while none of them changed, so the copy is one state of the database. The
// -shm index is left behind: SQLite rebuilds it from the log. Run on the copy,
// a hot journal is rolled back and the log's committed transactions are read.
std::expected<Table, ReadFailure> readCopy(const std::string& path, std::string_view select) {
    for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
        auto folder = PrivateFolder::create();
        if (!folder) return std::unexpected(ReadFailure{0, "no private temporary folder"});
        const std::string copy = folder->file("copy.db");
        std::array<std::optional<platform::FileStamp>, kCompanions.size()> before;
        for (std::size_t i = 0; i < kCompanions.size(); ++i)
            before[i] = platform::fileStamp(path + std::string(kCompanions[i]));
        if (!before[0]) return std::unexpected(ReadFailure{SQLITE_CANTOPEN, "cannot open the database"});

        bool copied = true;
        std::uint64_t budget = kMaxCopyBytes;
        for (std::size_t i = 0; i < kCompanions.size() && copied; ++i) {
            if (!before[i]) continue;
            const auto n = copyFile(path + std::string(kCompanions[i]), copy + std::string(kCompanions[i]), budget);
            copied = n.has_value();
            if (n) budget -= *n;
        }
        if (!copied) return std::unexpected(ReadFailure{0, "cannot copy the database"});
        bool steady = true;
        for (std::size_t i = 0; i < kCompanions.size(); ++i)
            steady = steady && platform::fileStamp(path + std::string(kCompanions[i])) == before[i];
        if (!steady) continue;

        auto table = runSelect(sqliteFileUri(copy, {}, platform::kNativePathStyle),
                               SQLITE_OPEN_READWRITE, nullptr, select);
        // A copy taken in the middle of a write can look damaged; another
        // copy taken a moment later is not.
        if (!table && table.error().code == SQLITE_CORRUPT && attempt + 1 < kCopyAttempts) continue;
        return table;
    }
    return std::unexpected(ReadFailure{SQLITE_BUSY, "the database kept changing while it was copied"});
}

bool headerSaysWal(std::string_view header) {
    return header.size() >= 20 && (header[18] == 2 || header[19] == 2);
}

}  // namespace

const SqliteValue* SqliteRow::find(std::string_view column) const {
    for (std::size_t i = 0; i < names_.size() && i < values_.size(); ++i)
        if (names_[i] == column) return &values_[i];
    return nullptr;
}

bool SqliteRow::isNull(std::string_view column) const {
    const SqliteValue* v = find(column);
    return v == nullptr || std::holds_alternative<std::monostate>(*v);
}

std::optional<std::int64_t> SqliteRow::integer(std::string_view column) const {
    const SqliteValue* v = find(column);
    if (v == nullptr) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(v)) return *i;
    if (const auto* d = std::get_if<double>(v)) {
        // 2^63 is the first double past the range; -2^63 itself fits.
        if (std::isfinite(*d) && *d >= -9223372036854775808.0 && *d < 9223372036854775808.0)
            return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<double> SqliteRow::number(std::string_view column) const {
    const SqliteValue* v = find(column);
    if (v == nullptr) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(v); d && std::isfinite(*d)) return *d;
    return std::nullopt;
}

std::optional<std::string_view> SqliteRow::text(std::string_view column) const {
    const SqliteValue* v = find(column);
    if (v == nullptr) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(v)) return std::string_view(*s);
    return std::nullopt;
}

std::string sqliteFileUri(std::string_view path, std::string_view parameters, PathStyle style) {
    std::string p(path);
    if (style == PathStyle::Windows) {
        for (char& c : p)
            if (c == '\\') c = '/';
        const bool drive = p.size() >= 2 && p[1] == ':' &&
                           ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'));
        if (drive) p.insert(0, "/");
    }
    std::string uri = "file:";
    // An absolute path goes after an empty authority ("file:///..."), so a
    // path of its own that starts with "//" is never read as a host name.
    if (!p.empty() && p.front() == '/') uri += "//";
    for (char c : p) {
        switch (c) {
            case '?': uri += "%3f"; break;
            case '#': uri += "%23"; break;
            case '%': uri += "%25"; break;
            default: uri += c;
        }
    }
    if (!parameters.empty()) {
        uri += '?';
        uri += parameters;
    }
    return uri;
}

Result<> readSqliteRows(std::string_view path, std::string_view select,
                        const std::function<void(const SqliteRow&)>& each) {
    const std::string file(path);
    const auto header = platform::readFilePrefix(file, 100);
    if (!header) return fail(ErrorKind::NotFound, "Cannot read " + file + ".");
    if (header->size() < 100 || !header->starts_with(kHeaderMagic))
        return fail(ErrorKind::BadInput, file + " is not an SQLite database.");

    // A database with a write-ahead log is only ever read from a copy: a
    // connection to the live files, read-only or not, must use the log's
    // -shm index, and writes its read mark there, rebuilds the index where
    // no program holds it, or creates it (and an empty log) where it is
    // missing. A rollback-journal database is read in place under a shared
    // lock held for the one SELECT.
    const bool direct = !headerSaysWal(*header) && !platform::isFile(file + "-wal");
    std::expected<Table, ReadFailure> table = std::unexpected(ReadFailure{SQLITE_CANTOPEN, {}});
    sqlite3_vfs* vfs = readOnlyVfs();
    if (direct && vfs != nullptr)
        table = runSelect(sqliteFileUri(file, "mode=ro&readonly_shm=1", platform::kNativePathStyle),
                          SQLITE_OPEN_READONLY, vfs->zName, select);
    if (!table && copyMayHelp(table.error())) table = readCopy(file, select);
    if (!table) return fail(ErrorKind::Unavailable, "Cannot read " + file + ": " + table.error().message);

    for (const auto& values : table->rows) each(SqliteRow(table->names, values));
    return {};
}

}  // namespace corvane
