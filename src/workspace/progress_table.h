#pragma once

#include <string>
#include <vector>

namespace wirelet::workspace {

// A lesson done as a teacher reads it: id, title in the child's language, when, which board.
struct ProgressRow {
  std::string lessonId, title, at, board;
};
// The rows as a CSV table.
std::string progressCsv(const std::vector<ProgressRow>& rows);

}  // namespace wirelet::workspace
