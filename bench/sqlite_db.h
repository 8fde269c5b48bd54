// The reference database of the benchmark: one SQLite connection and its prepared statements.
//
// A connection runs in this process on a file beside Kvo's, set up to do the same durable-less
// work Kvo does: no journal, no sync, an exclusive lock held for the whole connection, and a
// page cache large enough to keep the whole file in memory as Kvo's mapping does. Any SQLite
// error ends the benchmark with its message: a reference that silently fails would make every
// ratio meaningless.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kvo::bench {

[[noreturn]] inline void sqliteFailed(sqlite3* db, const char* what) {
    std::fprintf(stderr, "SQLite: %s: %s\n", what, db ? sqlite3_errmsg(db) : "no connection");
    std::exit(1);
}

class SqliteDb {
  public:
    explicit SqliteDb(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) sqliteFailed(db_, path.c_str());
        exec("PRAGMA journal_mode=OFF");
        exec("PRAGMA synchronous=OFF");
        exec("PRAGMA locking_mode=EXCLUSIVE");
        exec("PRAGMA cache_size=-1048576");  // up to 1 GiB: the whole file stays cached
        exec("PRAGMA temp_store=MEMORY");
    }
    ~SqliteDb() { sqlite3_close(db_); }
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    void exec(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::fprintf(stderr, "SQLite: %s: %s\n", sql, message ? message : "?");
            std::exit(1);
        }
    }
    sqlite3* handle() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

// A prepared statement; bind, step through the rows, reset, and run again.
class Statement {
  public:
    Statement(const SqliteDb& db, const char* sql) : db_(db.handle()) {
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) sqliteFailed(db_, sql);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, int64_t value) {
        if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) sqliteFailed(db_, "bind");
        return *this;
    }
    // True while a row is available.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) sqliteFailed(db_, "step");
        return false;
    }
    int64_t column(int index) const { return sqlite3_column_int64(stmt_, index); }
    void reset() { sqlite3_reset(stmt_); }
    // Runs a statement that returns no rows, then readies it for the next binding.
    void run() {
        step();
        reset();
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace kvo::bench
