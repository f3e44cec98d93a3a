#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ports/ports.h"

struct sqlite3;
struct sqlite3_stmt;

namespace wirelet::platform {

// How the store came up, so the workspace can tell the child once when work will not be kept.
struct StoreHealth {
  enum class State {
    ok,           // the store opened as it was
    recovered,    // the database was damaged: it was moved aside and a fresh one started
    unavailable,  // no database could be used: nothing is read, nothing is kept
    readOnly,     // the database can be read but not written
  };
  State state = State::ok;
  std::string detail;                // what went wrong, when something did
  std::filesystem::path keptAside;   // where the damaged database now is, when it was moved
};

// The folder of the local store: $WIRELET_DATA_DIR, else $XDG_DATA_HOME/wirelet, else
// ~/.local/share/wirelet.
std::filesystem::path dataDirectory();

// The key-value store in one SQLite table kv(key, value), WAL journal, full sync. Reads never
// fail (an unreadable value reads as absent); a failed write throws std::runtime_error, and so
// does any write without a usable database. A database file deleted while the store is open is
// noticed (by `watch` and before each write) and made again with everything the store held. One
// thread only (the UI thread): its prepared statements are shared between calls.
class SqliteStorage final : public ports::StoragePort {
 public:
  // Opens or creates the database `file` (creating its folder). Never fails: see StoreHealth.
  static std::shared_ptr<SqliteStorage> open(const std::filesystem::path& file);
  ~SqliteStorage() override;
  SqliteStorage(const SqliteStorage&) = delete;
  SqliteStorage& operator=(const SqliteStorage&) = delete;

  const StoreHealth& health() const { return health_; }

  std::optional<std::string> getItem(const std::string& key) override;
  void setItem(const std::string& key, const std::string& value) override;
  void removeItem(const std::string& key) override;
  void updateItem(const std::string& key,
                  const std::function<std::string(std::optional<std::string>)>& change) override;
  bool watch() override;

 private:
  SqliteStorage() = default;
  // Prepares the three statements on the open database.
  bool prepare();
  // Before a write: a vanished file is made again. Throws when there is no database.
  void ready(const std::string& what);
  // Whether the open database's file is no longer at its path.
  bool vanished() const;
  // Copies the open database into a new file at the path and continues there.
  bool recreate();
  void close();
  // Runs a bound write statement to its end; throws with `what` when it fails.
  void finish(sqlite3_stmt* statement, const std::string& what);

  std::filesystem::path file_;
  std::pair<unsigned long, unsigned long> identity_{0, 0};  // the open file's device and inode
  bool recreated_ = false;  // made again since the last watch
  sqlite3* db_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* set_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  StoreHealth health_;
};

}  // namespace wirelet::platform
