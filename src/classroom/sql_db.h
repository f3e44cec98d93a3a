#pragma once

// The database the classroom keeps its tables in: SQLite in a file (a server on its own), or
// PostgreSQL (several servers sharing one). Statements are written once for both: `$1`, `$2`, …
// stand for the parameters, and what the two speak differently (the tables' first definition,
// how the schema's version is kept) lives with each.

#include <charconv>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wirelet::classroom {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

struct SqlRow {
  std::vector<std::optional<std::string>> cells;  // none: NULL
  std::string text(std::size_t column) const { return cells.at(column).value_or(""); }
  std::int64_t number(std::size_t column) const {
    const std::string value = text(column);
    std::int64_t number = 0;
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
  }
  bool null(std::size_t column) const { return !cells.at(column).has_value(); }
};

struct SqlResult {
  std::vector<SqlRow> rows;
  std::int64_t changed = 0;  // rows an INSERT, UPDATE or DELETE touched
};

// A statement that failed; `constraint` when a row broke a rule of the tables (a unique name
// taken, a reference to nothing).
struct SqlError : std::runtime_error {
  SqlError(const std::string& what, bool broke) : std::runtime_error(what), constraint(broke) {}
  bool constraint;
};

class SqlDb {
 public:
  enum class Dialect { sqlite, postgres };
  virtual ~SqlDb() = default;
  virtual Dialect dialect() const = 0;
  // Runs one statement; throws SqlError.
  virtual SqlResult run(std::string_view sql, std::span<const SqlValue> params = {}) = 0;
  SqlResult run(std::string_view sql, std::initializer_list<SqlValue> params) {
    return run(sql, std::span<const SqlValue>(params.begin(), params.size()));
  }
  // Runs `work` as one transaction: kept when it returns, undone when it throws (and rethrown).
  // Nothing else uses the database meanwhile.
  virtual void transaction(const std::function<void()>& work) = 0;
  // Brings the tables up to date: runs the steps the database has not had, each in a transaction
  // of its own with the version it reaches; servers starting together take turns.
  virtual void migrate(std::span<const std::string_view> steps) = 0;
};

// Opens or creates the SQLite file (and its folder).
std::expected<std::unique_ptr<SqlDb>, std::string> openSqlite(const std::filesystem::path& file);
// Whether `text` is an address `openPostgres` takes: postgresql://… or postgres://….
bool isPostgresUrl(std::string_view text);
// Connects to PostgreSQL at `url` (postgresql://…); the error never repeats the address, which
// may hold a password.
std::expected<std::unique_ptr<SqlDb>, std::string> openPostgres(const std::string& url);

}  // namespace wirelet::classroom
