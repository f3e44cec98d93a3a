#include "platform/sqlite_storage.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "base/iso_time.h"

namespace wirelet::platform {

namespace {

// Why one attempt to open the database failed.
struct OpenFailure {
  bool damaged;  // the file is not a healthy database (as opposed to: it cannot be reached)
  std::string detail;
};

bool isDamage(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Runs `sql` and returns the first column of its first row, if any.
std::optional<OpenFailure> execute(sqlite3* db, const char* sql, std::string* firstValue = nullptr) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW && firstValue != nullptr) {
      const auto* text = sqlite3_column_text(statement, 0);
      *firstValue = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    }
    while (rc == SQLITE_ROW) rc = sqlite3_step(statement);
  }
  sqlite3_finalize(statement);
  if (rc == SQLITE_OK || rc == SQLITE_DONE) return std::nullopt;
  return OpenFailure{isDamage(sqlite3_extended_errcode(db)) || isDamage(rc), sqlite3_errmsg(db)};
}

std::filesystem::path withSuffix(const std::filesystem::path& file, const std::string& suffix) {
  return std::filesystem::path(file.string() + suffix);
}

}  // namespace

std::filesystem::path dataDirectory() {
  if (const char* dir = std::getenv("WIRELET_DATA_DIR"); dir != nullptr && *dir != '\0')
    return dir;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/')
    return std::filesystem::path(data) / "wirelet";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".local/share/wirelet";
}

std::shared_ptr<SqliteStorage> SqliteStorage::open(const std::filesystem::path& file) {
  std::shared_ptr<SqliteStorage> store(new SqliteStorage());
  auto attempt = [&]() -> std::optional<OpenFailure> {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return OpenFailure{false, "cannot create " + file.parent_path().string() + ": " +
                                             error.message()};
    int rc = sqlite3_open_v2(file.c_str(), &store->db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK)
      return OpenFailure{isDamage(rc), store->db_ != nullptr ? sqlite3_errmsg(store->db_)
                                                             : sqlite3_errstr(rc)};
    sqlite3_extended_result_codes(store->db_, 1);
    sqlite3_busy_timeout(store->db_, 5000);
    std::string mode;
    if (auto failure = execute(store->db_, "PRAGMA journal_mode=WAL", &mode)) return failure;
    if (auto failure = execute(store->db_, "PRAGMA synchronous=FULL")) return failure;
    if (auto failure = execute(store->db_,
                               "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, "
                               "value TEXT NOT NULL)"))
      return failure;
    std::string check;
    if (auto failure = execute(store->db_, "PRAGMA quick_check", &check)) return failure;
    if (check != "ok") return OpenFailure{true, "damaged database: " + check};
    const auto prepare = [&](const char* sql, sqlite3_stmt** statement) {
      return sqlite3_prepare_v3(store->db_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement,
                                nullptr) == SQLITE_OK;
    };
    if (!prepare("SELECT value FROM kv WHERE key = ?1", &store->get_) ||
        !prepare("INSERT INTO kv(key, value) VALUES(?1, ?2) "
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                 &store->set_) ||
        !prepare("DELETE FROM kv WHERE key = ?1", &store->remove_))
      return OpenFailure{false, sqlite3_errmsg(store->db_)};
    return std::nullopt;
  };

  auto failure = attempt();
  if (failure && failure->damaged) {
    // Keep the damaged file (and its journal) for whoever wants to rescue it; start afresh.
    store->close();
    std::string stamp = base::isoTimestampNow();
    std::erase(stamp, ':');
    const auto aside = withSuffix(file, ".damaged-" + stamp);
    std::error_code error;
    std::filesystem::rename(file, aside, error);
    if (error) {
      store->health_ = {StoreHealth::State::unavailable,
                        failure->detail + "; it could not be moved aside: " + error.message(), {}};
      return store;
    }
    for (const char* journal : {"-wal", "-shm"}) {
      std::error_code ignored;
      if (std::filesystem::exists(withSuffix(file, journal), ignored))
        std::filesystem::rename(withSuffix(file, journal), withSuffix(aside, journal), ignored);
    }
    store->health_ = {StoreHealth::State::recovered, failure->detail, aside};
    failure = attempt();
  }
  if (failure) {
    store->close();
    store->health_.state = StoreHealth::State::unavailable;
    store->health_.detail = failure->detail;
  }
  return store;
}

SqliteStorage::~SqliteStorage() { close(); }

void SqliteStorage::finish(sqlite3_stmt* statement, const std::string& what) {
  const int rc = sqlite3_step(statement);
  std::string message = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  if (rc != SQLITE_DONE) throw std::runtime_error(what + ": " + message);
}

void SqliteStorage::close() {
  for (sqlite3_stmt** statement : {&get_, &set_, &remove_}) {
    sqlite3_finalize(*statement);
    *statement = nullptr;
  }
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

std::optional<std::string> SqliteStorage::getItem(const std::string& key) {
  if (db_ == nullptr) return std::nullopt;
  sqlite3_bind_text(get_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  std::optional<std::string> value;
  if (sqlite3_step(get_) == SQLITE_ROW) {
    const auto* text = static_cast<const char*>(sqlite3_column_blob(get_, 0));
    value.emplace(text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(get_, 0)));
  }
  sqlite3_reset(get_);
  sqlite3_clear_bindings(get_);
  return value;
}

void SqliteStorage::setItem(const std::string& key, const std::string& value) {
  if (db_ == nullptr) return;
  sqlite3_bind_text(set_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_text(set_, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  finish(set_, "could not save \"" + key + "\"");
}

void SqliteStorage::removeItem(const std::string& key) {
  if (db_ == nullptr) return;
  sqlite3_bind_text(remove_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  finish(remove_, "could not remove \"" + key + "\"");
}

}  // namespace wirelet::platform
