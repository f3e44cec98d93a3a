/*
 * Keeps key-value pairs in an SQLite file and goes on working when that file is damaged,
 * write-protected or deleted. Opening tries a full read-write setup, then a read-only one if the
 * file is merely out of reach, or moves a damaged file aside and starts again; the outcome lands
 * in `health_`. Writes first pass through `ready`, which compares the file at the path with the
 * remembered identity and rebuilds a missing one from the open connection. The three prepared
 * statements belong to the current connection, so replacing `db_` means closing them and preparing
 * them again.
 */
#include "platform/sqlite_storage.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "base/iso_time.h"

namespace wirelet::platform {

namespace {

// Why one attempt to open the database failed.
struct OpenFailure {
  // Decides the way out in `open`: true moves the file aside, false leaves it in place and tries
  // reading it.
  bool damaged;  // the file is not a healthy database (as opposed to: it cannot be reached)
  std::string detail;
};

bool isDamage(int code) {
  // Extended codes carry the primary code in their low byte: SQLITE_CORRUPT_INDEX is 779, and 779
  // & 0xFF is 11, SQLITE_CORRUPT.
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Runs `sql` and returns the first column of its first row, if any.
std::optional<OpenFailure> execute(sqlite3* db, const char* sql, std::string* firstValue = nullptr) {
  // An empty result means success, so a caller's `if (execute(...))` is the failure branch. Rows
  // after the first are stepped through and dropped, because the statement has only succeeded once
  // it reaches SQLITE_DONE.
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
  // Appends to the whole name and keeps the extension, as SQLite does for its journals: "a.db"
  // with "-wal" gives "a.db-wal".
  return std::filesystem::path(file.string() + suffix);
}

}  // namespace

std::filesystem::path dataDirectory() {
  if (const char* dir = std::getenv("WIRELET_DATA_DIR"); dir != nullptr && *dir != '\0')
    return dir;
  // A relative XDG_DATA_HOME is passed over, as is an empty value of either variable; without HOME
  // the path starts at the working directory.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/')
    return std::filesystem::path(data) / "wirelet";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".local/share/wirelet";
}

namespace {

std::pair<unsigned long, unsigned long> fileIdentity(const std::filesystem::path& file) {
  struct stat info {};
  // A missing file gives {0, 0}, which differs from the identity of a file that was found.
  if (::stat(file.c_str(), &info) != 0) return {0, 0};
  return {static_cast<unsigned long>(info.st_dev), static_cast<unsigned long>(info.st_ino)};
}

// `file` as an SQLite URI that opens it read-only, as a file nothing changes.
std::filesystem::path immutableUri(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  // Bytes are taken as unsigned so that `isalnum` and the shift stay in range. A space, 0x20,
  // becomes "%20"; a '?' or '#' left as it is would end the path part of the URI.
  for (const unsigned char c : file.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri + "?mode=ro&immutable=1";
}

// The child's name, age and work are for this user alone: the folder and the database files are
// made private, also when an older version left them readable to others.
void keepPrivate(const std::filesystem::path& file) {
  ::chmod(file.parent_path().c_str(), 0700);
  // Results are ignored, so a journal that does not exist yet is simply passed over.
  for (const char* suffix : {"", "-wal", "-shm"})
    ::chmod((file.string() + suffix).c_str(), 0600);
}

// Opens `file` with `flags` into `*db`, with extended codes and a busy wait.
std::optional<OpenFailure> openDatabase(const std::filesystem::path& file, int flags,
                                        sqlite3** db) {
  // SQLite usually hands back a handle even when opening fails, so `*db` has to be closed by the
  // caller in either case. It is null only when no memory could be had, and then the message comes
  // from the code alone.
  const int rc = sqlite3_open_v2(file.c_str(), db, flags, nullptr);
  if (rc != SQLITE_OK)
    return OpenFailure{isDamage(rc), *db != nullptr ? sqlite3_errmsg(*db) : sqlite3_errstr(rc)};
  sqlite3_extended_result_codes(*db, 1);
  sqlite3_busy_timeout(*db, 5000);
  return std::nullopt;
}

}  // namespace

std::shared_ptr<SqliteStorage> SqliteStorage::open(const std::filesystem::path& file) {
  std::shared_ptr<SqliteStorage> store(new SqliteStorage());
  store->file_ = file;
  // The full read-write setup, also run a second time after a damaged file was moved away. On
  // failure it may leave `db_` open; the steps after it close it.
  auto attempt = [&]() -> std::optional<OpenFailure> {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return OpenFailure{false, "cannot create " + file.parent_path().string() + ": " +
                                             error.message()};
    if (auto failure = openDatabase(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &store->db_))
      return failure;
    // Before the journal is made: it takes the database's permissions.
    keepPrivate(file);
    std::string mode;
    if (auto failure = execute(store->db_, "PRAGMA journal_mode=WAL", &mode)) return failure;
    // This setting belongs to the connection, not the file, which is why `recreate` makes it
    // again.
    if (auto failure = execute(store->db_, "PRAGMA synchronous=FULL")) return failure;
    if (auto failure = execute(store->db_,
                               "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, "
                               "value TEXT NOT NULL)"))
      return failure;
    std::string check;
    if (auto failure = execute(store->db_, "PRAGMA quick_check", &check)) return failure;
    // quick_check reports damage as rows of text while the statement itself succeeds, so the text
    // must be compared as well.
    if (check != "ok") return OpenFailure{true, "damaged database: " + check};
    if (!store->prepare()) return OpenFailure{false, sqlite3_errmsg(store->db_)};
    return std::nullopt;
  };
  // A file that cannot be written is still read, so nothing made earlier goes missing.
  auto readOnly = [&]() -> std::optional<OpenFailure> {
    store->close();
    // A journal cannot be made beside a file in a read-only folder: nothing may change the file
    // while it is open read-only like this, which is what such a folder promises.
    if (auto failure = openDatabase(immutableUri(file), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                                    &store->db_))
      return failure;
    std::string check;
    if (auto failure = execute(store->db_, "PRAGMA quick_check", &check)) return failure;
    if (check != "ok") return OpenFailure{true, "damaged database: " + check};
    if (!store->prepare()) return OpenFailure{false, sqlite3_errmsg(store->db_)};
    return std::nullopt;
  };

  auto failure = attempt();
  // SQLite may open a write-protected file read-only although writing was asked for, so a
  // successful attempt is not yet proof that writes will work.
  if (!failure && sqlite3_db_readonly(store->db_, "main") == 1)
    failure = OpenFailure{false, "the file cannot be written"};
  if (failure && !failure->damaged && std::filesystem::exists(file)) {
    const std::string why = failure->detail;
    // An empty result means the file can be read. If this fails too, its reason is dropped and the
    // first one is reported as unavailable below.
    if (!readOnly()) {
      store->health_ = {StoreHealth::State::readOnly, file.string() + ": " + why, {}};
      store->identity_ = fileIdentity(file);
      return store;
    }
  }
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
    // The journal can hold commits that are not yet in the main file, and SQLite finds it by name,
    // so it takes the new name as well: "a.db-wal" follows "a.db.damaged-X" as
    // "a.db.damaged-X-wal".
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
    // Only state and detail change, so `keptAside` still names the moved file when the fresh start
    // fails as well.
    store->health_.state = StoreHealth::State::unavailable;
    store->health_.detail = failure->detail;
  }
  store->identity_ = fileIdentity(file);
  return store;
}

bool SqliteStorage::prepare() {
  const auto one = [&](const char* sql, sqlite3_stmt** statement) {
    // Needs the kv table to exist, or preparing fails. Statements made before a failure stay in
    // their fields until `close` finalizes them.
    return sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) ==
           SQLITE_OK;
  };
  return one("SELECT value FROM kv WHERE key = ?1", &get_) &&
         one("INSERT INTO kv(key, value) VALUES(?1, ?2) "
             "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
             &set_) &&
         one("DELETE FROM kv WHERE key = ?1", &remove_);
}

bool SqliteStorage::vanished() const {
  // Another file put at the same path counts as vanished too, since its device and inode differ.
  // Without a connection the answer is false, as there is nothing to copy from.
  return db_ != nullptr && fileIdentity(file_) != identity_;
}

bool SqliteStorage::recreate() {
  // The open connection still reaches the deleted file's contents: copy them into a new file.
  std::error_code ignored;
  std::filesystem::create_directories(file_.parent_path(), ignored);
  // The new connection is finished before the old one is touched: until the copy succeeds, the old
  // one is the only way to the data, and a failure up to there leaves it open for another try.
  sqlite3* fresh = nullptr;
  if (openDatabase(file_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &fresh)) {
    sqlite3_close_v2(fresh);
    return false;
  }
  keepPrivate(file_);
  sqlite3_backup* backup = sqlite3_backup_init(fresh, "main", db_, "main");
  // -1 copies all pages in one step; anything but SQLITE_DONE means the copy is incomplete.
  const bool copied = backup != nullptr && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
  sqlite3_backup_finish(backup);
  if (!copied || execute(fresh, "PRAGMA journal_mode=WAL") ||
      execute(fresh, "PRAGMA synchronous=FULL")) {
    sqlite3_close_v2(fresh);
    return false;
  }
  // Also finalizes the old connection's statements, so `prepare` must follow before the store is
  // used.
  close();
  db_ = fresh;
  if (!prepare()) {
    close();
    return false;
  }
  identity_ = fileIdentity(file_);
  recreated_ = true;
  return true;
}

bool SqliteStorage::watch() {
  if (vanished()) recreate();
  // Reports each recreation once, including one made by a write since the last call.
  return std::exchange(recreated_, false);
}

void SqliteStorage::ready(const std::string& what) {
  if (vanished() && !recreate())
    throw std::runtime_error(what + ": the save file " + file_.string() +
                             " was deleted and could not be made again");
  if (db_ == nullptr) throw std::runtime_error(what + ": there is no save file (" + health_.detail + ")");
}

SqliteStorage::~SqliteStorage() { close(); }

void SqliteStorage::finish(sqlite3_stmt* statement, const std::string& what) {
  const int rc = sqlite3_step(statement);
  // The message is copied before further calls on this connection can replace it.
  std::string message = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
  // A statement must be reset before it can be bound again, and clearing drops the pointers to the
  // caller's strings, so both happen before the throw.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  if (rc != SQLITE_DONE) throw std::runtime_error(what + ": " + message);
}

void SqliteStorage::close() {
  // Statements go first, because sqlite3_close_v2 keeps a connection alive while any remain. Null
  // handles are accepted and the fields are nulled, so closing twice does no harm.
  for (sqlite3_stmt** statement : {&get_, &set_, &remove_}) {
    sqlite3_finalize(*statement);
    *statement = nullptr;
  }
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

std::optional<std::string> SqliteStorage::getItem(const std::string& key) {
  if (db_ == nullptr) return std::nullopt;
  // SQLITE_STATIC makes no copy: `key` has to stay unchanged until the bindings are cleared below.
  sqlite3_bind_text(get_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  std::optional<std::string> value;
  if (sqlite3_step(get_) == SQLITE_ROW) {
    // Read by pointer and length, so zero bytes inside a value survive; an empty value gives a
    // null pointer. The text is copied out before the reset, which makes the pointer invalid.
    const auto* text = static_cast<const char*>(sqlite3_column_blob(get_, 0));
    value.emplace(text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(get_, 0)));
  }
  sqlite3_reset(get_);
  sqlite3_clear_bindings(get_);
  return value;
}

void SqliteStorage::setItem(const std::string& key, const std::string& value) {
  ready("could not save \"" + key + "\"");
  sqlite3_bind_text(set_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_text(set_, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  finish(set_, "could not save \"" + key + "\"");
}

void SqliteStorage::updateItem(const std::string& key,
                               const std::function<std::string(std::optional<std::string>)>& change) {
  const std::string what = "could not save \"" + key + "\"";
  ready(what);
  // Taken for writing at once, so no other connection writes between our read and our write.
  if (auto failure = execute(db_, "BEGIN IMMEDIATE"))
    throw std::runtime_error(what + ": " + failure->detail);
  try {
    // Read and write share this connection and so this transaction; an exception from `change`
    // rolls it back too. `change` must not call `updateItem` on this store, as SQLite refuses a
    // BEGIN inside a transaction.
    setItem(key, change(getItem(key)));
  } catch (...) {
    execute(db_, "ROLLBACK");
    throw;
  }
  if (auto failure = execute(db_, "COMMIT")) {
    // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail.
    execute(db_, "ROLLBACK");
    throw std::runtime_error(what + ": " + failure->detail);
  }
}

void SqliteStorage::removeItem(const std::string& key) {
  ready("could not remove \"" + key + "\"");
  sqlite3_bind_text(remove_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  // Deleting an absent key also ends in SQLITE_DONE, so it is no error.
  finish(remove_, "could not remove \"" + key + "\"");
}

}  // namespace wirelet::platform
