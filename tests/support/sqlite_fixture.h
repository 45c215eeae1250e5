#pragma once
// SQLite databases built and held the way another program holds its own: a
// read-write connection of the test's, open for as long as the object lives.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <string_view>

#include "platform/crypto.h"
#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/text.h"

namespace corvane::test {

class SqliteWriter {
public:
    explicit SqliteWriter(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path;
    }
    ~SqliteWriter() { sqlite3_close_v2(db_); }
    SqliteWriter(const SqliteWriter&) = delete;
    SqliteWriter& operator=(const SqliteWriter&) = delete;

    void exec(std::string_view sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK)
            ADD_FAILURE() << sql << ": " << (error != nullptr ? error : "");
        sqlite3_free(error);
    }
    sqlite3* get() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// SQL text literal.
inline std::string sqlText(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// Every file directly in folder, by name, with its size and a digest of its
// bytes: what "untouched" is checked against.
inline std::map<std::string, std::string> folderFiles(const std::string& folder) {
    std::map<std::string, std::string> files;
    platform::listNames(folder, [&](std::string_view name) {
        const std::string path = platform::joinNative(folder, name);
        if (!platform::isFile(path)) return;
        const auto bytes = platform::readFile(path);
        const auto digest = platform::sha256(bytes.value_or(""));
        files[std::string(name)] = bytes ? std::to_string(bytes->size()) + " bytes, sha256 " +
                                               hexLower(std::span(digest).first(8))
                                         : "unreadable";
    });
    return files;
}

}  // namespace corvane::test
