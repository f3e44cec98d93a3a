#pragma once

// `wirelet serve`: the classroom server, and `wirelet classroom`: setting it up from the shell.

#include <expected>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace wirelet::app {

struct ServeOptions {
  std::string address = "127.0.0.1";
  unsigned short port = 8080;
  std::filesystem::path data;  // empty: the XDG data folder's wirelet-server/
  std::string database;        // postgresql://…; empty: SQLite in `data`
};

std::expected<ServeOptions, std::string> readServeArgs(std::span<const std::string> args);
int runServe(const ServeOptions& options, std::ostream& out, std::ostream& err);

struct ClassroomArgs {
  std::string what;                 // teacher, class, child
  std::vector<std::string> words;   // EMAIL; NAME; CODE NAME
  std::string teacher;              // class: --teacher EMAIL
  std::filesystem::path data;
  std::string database;
};

std::expected<ClassroomArgs, std::string> readClassroomArgs(std::span<const std::string> args);
// Reads the password or PIN from `in` (one line).
int runClassroom(const ClassroomArgs& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace wirelet::app
