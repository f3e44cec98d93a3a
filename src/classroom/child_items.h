#pragma once

#include <cstdint>
#include <memory>

#include "ports/ports.h"

namespace wirelet::classroom {

class SqlDb;

// A child's workspace store kept in the classroom's shared database (table child_items), so
// whichever server the child reaches finds their work. Reads never fail (a value that cannot be
// read reads as absent, and says why on standard error); a failed write throws, so a KeptStorage
// in front keeps it until the database is back.
class ChildItems final : public ports::StoragePort {
 public:
  ChildItems(std::shared_ptr<SqlDb> db, std::int64_t child) : db_(std::move(db)), child_(child) {}

  std::optional<std::string> getItem(const std::string& key) override;
  void setItem(const std::string& key, const std::string& value) override;
  void removeItem(const std::string& key) override;
  void updateItem(const std::string& key,
                  const std::function<std::string(std::optional<std::string>)>& change) override;

 private:
  std::optional<std::string> read(const std::string& key, bool forUpdate);
  std::shared_ptr<SqlDb> db_;
  std::int64_t child_;
};

}  // namespace wirelet::classroom
