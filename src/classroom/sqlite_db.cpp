/*
 * Keeps the classroom's tables in an SQLite file behind the SqlDb interface. A statement has its
 * parameters rewritten to SQLite's form, is bound, stepped to its end and returned as text cells.
 * One handle serves all callers, and a recursive mutex is held for a whole transaction or
 * migration step, so run can be called from inside a transaction's work.
 */
#include <sqlite3.h>

#include <cctype>
#include <mutex>
#include <system_error>

#include "classroom/sql_db.h"

namespace wirelet::classroom {

namespace {

// `$1` as SQLite numbers its parameters: `?1`.
std::string sqliteParameters(std::string_view sql) {
  std::string out(sql);
  // Only the sign changes, so "id = $12" becomes "id = ?12" at the same length; a $ with no digit
  // after it stays.
  for (std::size_t at = 0; at + 1 < out.size(); ++at)
    if (out[at] == '$' && std::isdigit(static_cast<unsigned char>(out[at + 1]))) out[at] = '?';
  return out;
}

class SqliteDb final : public SqlDb {
 public:
  explicit SqliteDb(sqlite3* db) : db_(db) {}
  ~SqliteDb() override { sqlite3_close(db_); }
  Dialect dialect() const override { return Dialect::sqlite; }
  using SqlDb::run;

  SqlResult run(std::string_view sql, std::span<const SqlValue> params = {}) override {
    std::lock_guard lock(mutex_);
    const std::string text = sqliteParameters(sql);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &stmt, nullptr) != SQLITE_OK)
      throw SqlError(sqlite3_errmsg(db_), false);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(stmt, sqlite3_finalize);
    int at = 0;
    for (const SqlValue& value : params) {
      ++at;
      if (const auto* number = std::get_if<std::int64_t>(&value))
        sqlite3_bind_int64(stmt, at, *number);
      else if (const auto* words = std::get_if<std::string_view>(&value))
        sqlite3_bind_text(stmt, at, words->data(), static_cast<int>(words->size()), SQLITE_TRANSIENT);
      else
        sqlite3_bind_null(stmt, at);
    }
    SqlResult result;
    for (;;) {
      const int status = sqlite3_step(stmt);
      if (status == SQLITE_DONE) break;
      // The low byte of an extended code is its primary code: a unique key already taken gives
      // 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
      if (status != SQLITE_ROW)
        throw SqlError(sqlite3_errmsg(db_), (sqlite3_extended_errcode(db_) & 0xff) == SQLITE_CONSTRAINT);
      SqlRow row;
      for (int column = 0; column < sqlite3_column_count(stmt); ++column) {
        // The text is fetched before its size because this call may convert the value, a number
        // for instance, and sqlite3_column_bytes then measures the converted text.
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        if (value == nullptr)
          row.cells.emplace_back();
        else
          row.cells.emplace_back(std::string(value, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))));
      }
      result.rows.push_back(std::move(row));
    }
    result.changed = sqlite3_changes(db_);
    return result;
  }

  void transaction(const std::function<void()>& work) override {
    std::lock_guard lock(mutex_);
    // Takes the write lock at once, so waiting for another writer happens here and not halfway
    // through work, at its first write.
    exec("BEGIN IMMEDIATE");
    try {
      work();
    } catch (...) {
      exec("ROLLBACK");
      throw;
    }
    exec("COMMIT");
  }

  // The version is SQLite's own `user_version`.
  void migrate(std::span<const std::string_view> steps) override {
    const auto version = run("PRAGMA user_version");
    const auto at = static_cast<std::size_t>(version.rows.empty() ? 0 : version.rows[0].number(0));
    for (std::size_t step = at; step < steps.size(); ++step) {
      std::lock_guard lock(mutex_);
      exec("BEGIN");
      try {
        // user_version belongs to the transaction, so a step and its number are kept or undone
        // together. After steps[0] it is 1, the index of the next step to run.
        exec(std::string(steps[step]) + ";PRAGMA user_version=" + std::to_string(step + 1));
      } catch (...) {
        exec("ROLLBACK");
        throw;
      }
      exec("COMMIT");
    }
  }

 private:
  void exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::string why = message ? message : "unknown error";
      sqlite3_free(message);
      throw SqlError(why, false);
    }
  }

  sqlite3* db_;
  std::recursive_mutex mutex_;
};

}  // namespace

std::expected<std::unique_ptr<SqlDb>, std::string> openSqlite(const std::filesystem::path& file) {
  std::error_code error;
  // The error is ignored: a bare file name has no folder to make, and if a needed folder is
  // missing, the open below fails and reports it.
  std::filesystem::create_directories(file.parent_path(), error);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return std::unexpected("cannot open " + file.string() + ": " + why);
  }
  auto opened = std::make_unique<SqliteDb>(db);
  // A statement that meets another connection's lock retries for up to 5 seconds before it fails
  // as busy.
  sqlite3_busy_timeout(db, 5000);
  // SQLite leaves foreign_keys off by default and keeps it per connection, so it has to be set on
  // each open for references to be checked.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", nullptr, nullptr,
               nullptr);
  return opened;
}

}  // namespace wirelet::classroom
