/*
 * Keeps one child's values as rows found by child and key together, so children can use the same
 * key without meeting. In getItem a database error is logged and looks like an absent value; the
 * other operations let it reach the caller.
 */
#include "classroom/child_items.h"

#include <iostream>

#include "classroom/sql_db.h"

namespace wirelet::classroom {

std::optional<std::string> ChildItems::read(const std::string& key, bool forUpdate) {
  // FOR UPDATE is added on PostgreSQL alone; it holds the row until the transaction ends, so a
  // concurrent update waits its turn.
  const bool lock = forUpdate && db_->dialect() == SqlDb::Dialect::postgres;
  const SqlResult found = db_->run(lock ? "SELECT value FROM child_items WHERE child = $1 AND key = $2 FOR UPDATE"
                                        : "SELECT value FROM child_items WHERE child = $1 AND key = $2",
                                   {child_, key});
  if (found.rows.empty()) return std::nullopt;
  return found.rows[0].text(0);
}

std::optional<std::string> ChildItems::getItem(const std::string& key) {
  try {
    return read(key, false);
  } catch (const SqlError& e) {
    std::cerr << "wirelet serve: cannot read a child's " << key << ": " << e.what() << "\n";
    return std::nullopt;
  }
}

void ChildItems::setItem(const std::string& key, const std::string& value) {
  db_->run("INSERT INTO child_items(child, key, value) VALUES($1, $2, $3) "
           "ON CONFLICT(child, key) DO UPDATE SET value = excluded.value",
           {child_, key, value});
}

void ChildItems::removeItem(const std::string& key) {
  db_->run("DELETE FROM child_items WHERE child = $1 AND key = $2", {child_, key});
}

void ChildItems::updateItem(const std::string& key,
                            const std::function<std::string(std::optional<std::string>)>& change) {
  // Calls read() and not getItem(), so a failed read abandons the update instead of handing
  // `change` an absent value and overwriting the stored one.
  db_->transaction([&] { setItem(key, change(read(key, true))); });
}

}  // namespace wirelet::classroom
