#pragma once

// Teachers, their classes and the children in them, for a server a school runs itself. A teacher
// signs in with e-mail and password; a class has a six-character code; a child signs in with the
// class code, their name and a PIN. Passwords and PINs are kept only as libsodium hashes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace wirelet::classroom {

// Who a session belongs to.
struct Identity {
  enum class Role { teacher, child };
  Role role = Role::child;
  std::int64_t id = 0;    // the teacher's or the child's number in the store
  std::string name;       // the child's name as the teacher wrote it; the teacher's e-mail
  std::string classCode;  // the child's class; empty for a teacher
  bool operator==(const Identity&) const = default;
};

struct ChildEntry {
  std::int64_t id = 0;
  std::string name;
};

struct ClassEntry {
  std::string code;
  std::string name;
  std::vector<ChildEntry> children;
};

// A class code as a child types it: six letters and digits without the easily confused ones,
// upper case; spaces and dashes dropped. None when it cannot be a code.
std::optional<std::string> normalClassCode(std::string_view typed);

// libsodium's crypto_pwhash string for `secret`, and whether `secret` matches one.
std::string hashSecret(std::string_view secret);
bool secretMatches(const std::string& hash, std::string_view secret);

// Safe to use from several threads: the database is used by one at a time, and the slow part of
// a sign-in (checking the hash) runs outside that.
class ClassroomStore {
 public:
  // Opens or creates `file` (and its folder), bringing its tables up to date.
  static std::expected<std::unique_ptr<ClassroomStore>, std::string> open(const std::filesystem::path& file);
  ~ClassroomStore();
  ClassroomStore(const ClassroomStore&) = delete;
  ClassroomStore& operator=(const ClassroomStore&) = delete;

  // A new teacher; the password has at least 8 characters.
  std::expected<std::int64_t, std::string> addTeacher(std::string_view email, std::string_view password);
  // A new class of the teacher with that e-mail; answers its code.
  std::expected<std::string, std::string> addClass(std::string_view name, std::string_view teacherEmail);
  // A new child in the class with `code`; the PIN is 4 to 8 digits, the name unique in the class
  // (whatever its letters' case).
  std::expected<std::int64_t, std::string> addChild(std::string_view code, std::string_view name,
                                                    std::string_view pin);
  std::expected<void, std::string> setChildPin(std::int64_t child, std::string_view pin);
  std::expected<void, std::string> removeChild(std::int64_t child);

  // The identity the credentials prove, or none. Each check costs one hash, found or not, so
  // timing tells nothing of which names exist.
  std::optional<Identity> signInTeacher(std::string_view email, std::string_view password);
  std::optional<Identity> signInChild(std::string_view code, std::string_view name, std::string_view pin);

  // The teacher's classes with their children, in the order they were made.
  std::vector<ClassEntry> classesOf(std::int64_t teacher);
  // The teacher of the child's class; none for an unknown child.
  std::optional<std::int64_t> teacherOfChild(std::int64_t child);

 private:
  explicit ClassroomStore(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

}  // namespace wirelet::classroom
