/*
 * Runs the classroom store's statements over one libpq connection shared by all callers. A
 * recursive mutex lets one thread in at a time; a transaction holds it from BEGIN to COMMIT, while
 * its work may call run on the same object. Parameters go out as text and cells come back as text,
 * with NULL kept apart from the empty string. A statement that fails becomes an SqlError, whose
 * flag tells a broken table rule from other failures.
 */
#include <libpq-fe.h>

#include <mutex>

#include "classroom/sql_db.h"

namespace wirelet::classroom {

namespace {

using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// libpq's message without its closing newline.
std::string message(const char* text) {
  std::string words = text ? text : "";
  while (!words.empty() && (words.back() == '\n' || words.back() == ' ')) words.pop_back();
  return words.empty() ? "the database did not say why" : words;
}

class PostgresDb final : public SqlDb {
 public:
  explicit PostgresDb(PGconn* conn) : conn_(conn) {
    // "relation already exists, skipping" and the like are not the log's business.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }
  ~PostgresDb() override { PQfinish(conn_); }
  Dialect dialect() const override { return Dialect::postgres; }
  using SqlDb::run;

  SqlResult run(std::string_view sql, std::span<const SqlValue> params = {}) override {
    std::lock_guard lock(mutex_);
    connected();
    std::vector<std::string> texts;
    // The pointers in values lead into these strings, so they must not move: a growing vector
    // would relocate short strings, whose characters lie inside the string object, and leave
    // earlier pointers dangling.
    texts.reserve(params.size());
    std::vector<const char*> values;
    for (const SqlValue& value : params) {
      if (const auto* number = std::get_if<std::int64_t>(&value)) {
        texts.push_back(std::to_string(*number));
        values.push_back(texts.back().c_str());
      } else if (const auto* words = std::get_if<std::string_view>(&value)) {
        texts.emplace_back(*words);
        values.push_back(texts.back().c_str());
      } else {
        texts.emplace_back();
        // A null pointer means SQL NULL to libpq; an empty string goes out as a pointer to "" and
        // stays an empty string.
        values.push_back(nullptr);
      }
    }
    const std::string command(sql);
    Result result(PQexecParams(conn_, command.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0),
                  PQclear);
    check(result.get());
    SqlResult out;
    const int rows = PQntuples(result.get()), columns = PQnfields(result.get());
    for (int row = 0; row < rows; ++row) {
      SqlRow line;
      for (int column = 0; column < columns; ++column) {
        if (PQgetisnull(result.get(), row, column))
          line.cells.emplace_back();
        else
          line.cells.emplace_back(std::string(PQgetvalue(result.get(), row, column),
                                              static_cast<std::size_t>(PQgetlength(result.get(), row, column))));
      }
      out.rows.push_back(std::move(line));
    }
    // Empty for a command that counts no rows, such as CREATE TABLE, and stoll would throw on
    // that.
    const std::string changed = PQcmdTuples(result.get());
    out.changed = changed.empty() ? 0 : std::stoll(changed);
    return out;
  }

  void transaction(const std::function<void()>& work) override {
    std::lock_guard lock(mutex_);
    connected();
    exec("BEGIN");
    try {
      work();
    } catch (...) {
      // PQexec is called directly because exec could throw here and replace the error that came
      // from work. When the connection is lost, the server undoes the transaction by itself.
      if (PQstatus(conn_) == CONNECTION_OK) PQclear(PQexec(conn_, "ROLLBACK"));
      throw;
    }
    exec("COMMIT");
  }

  // The version is kept in a table of its own; an advisory lock makes servers that start at the
  // same moment take turns, so each step runs once.
  void migrate(std::span<const std::string_view> steps) override {
    // All the steps share one transaction: the advisory lock lasts until it ends, and a failing
    // step also undoes those run before it in this call.
    transaction([&] {
      exec("SELECT pg_advisory_xact_lock(7283946512)");
      exec("CREATE TABLE IF NOT EXISTS wirelet_schema(version INTEGER NOT NULL)");
      const SqlResult version = run("SELECT version FROM wirelet_schema");
      std::size_t at = 0;
      if (version.rows.empty())
        exec("INSERT INTO wirelet_schema(version) VALUES(0)");
      else
        at = static_cast<std::size_t>(version.rows[0].number(0));
      // With 5 steps known, a stored 7 is refused, a 5 runs nothing and a 3 runs steps[3] and
      // steps[4].
      if (at > steps.size())
        throw SqlError("the database was set up by a newer Wirelet (schema " + std::to_string(at) + ")", false);
      for (std::size_t step = at; step < steps.size(); ++step) {
        exec(std::string(steps[step]));
        run("UPDATE wirelet_schema SET version = $1", {static_cast<std::int64_t>(step + 1)});
      }
    });
  }

 private:
  // A connection that broke (the database restarted) is made again before the next statement.
  void connected() {
    // PQstatus learns of a break when a statement meets it, so that statement still fails and the
    // next one reconnects.
    if (PQstatus(conn_) == CONNECTION_OK) return;
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) throw SqlError("the database cannot be reached: " + message(PQerrorMessage(conn_)), false);
  }

  // A null result counts as PGRES_FATAL_ERROR and throws too. SQLSTATE 23505, a unique key already
  // taken, sets the constraint flag; an error raised by libpq itself carries no state and leaves
  // it false.
  void check(const PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    // Class 23: integrity constraint violation.
    throw SqlError(message(PQresultErrorMessage(result)), state != nullptr && std::string_view(state).starts_with("23"));
  }

  // A script of statements without parameters (a migration step may hold several).
  void exec(const std::string& sql) {
    Result result(PQexec(conn_, sql.c_str()), PQclear);
    check(result.get());
  }

  PGconn* conn_;
  std::recursive_mutex mutex_;
};

}  // namespace

bool isPostgresUrl(std::string_view text) {
  return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

std::expected<std::unique_ptr<SqlDb>, std::string> openPostgres(const std::string& url) {
  if (!isPostgresUrl(url))
    return std::unexpected(std::string("--database takes a postgresql:// address"));
  PGconn* conn = PQconnectdb(url.c_str());
  if (conn == nullptr) return std::unexpected(std::string("out of memory"));
  // A failed connect still yields a handle, which holds the message and has to be freed, so the
  // words are copied out before PQfinish.
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string why = message(PQerrorMessage(conn));
    PQfinish(conn);
    return std::unexpected("cannot reach the database: " + why);
  }
  return std::make_unique<PostgresDb>(conn);
}

}  // namespace wirelet::classroom
