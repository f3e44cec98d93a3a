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

namespace wirelet::classroom {

class SqlDb;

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

// The AI a class's tutor uses, as the teacher chose it.
struct ClassAI {
  std::string provider;
  std::string model;
  std::string key;  // only ever read by the server itself
};

struct ClassEntry {
  std::string code;
  std::string name;
  std::vector<ChildEntry> children;
  std::optional<ClassAI> ai;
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
  // Opens or creates `file` (and its folder), bringing its tables up to date. AI keys are kept
  // encrypted with the key in `secretFile` (made, readable by this user only, when missing).
  static std::expected<std::unique_ptr<ClassroomStore>, std::string> open(const std::filesystem::path& file,
                                                                          const std::filesystem::path& secretFile);
  // The same in another database (PostgreSQL, shared by several servers: each needs the same
  // `secretFile`; none for a store that never reads or sets a class's AI); `name` says which in
  // an error.
  static std::expected<std::unique_ptr<ClassroomStore>, std::string> open(std::unique_ptr<SqlDb> db,
                                                                          const std::filesystem::path& secretFile,
                                                                          const std::string& name);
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
  // The teacher of the child's class, of a class; none for an unknown one.
  std::optional<std::int64_t> teacherOfChild(std::int64_t child);
  std::optional<std::int64_t> teacherOfClass(std::string_view code);

  // Sessions, kept so a restart signs nobody out: a session token (only its hash is kept), whose
  // it is and until when (seconds since the epoch). A removed child's sessions end with them.
  static constexpr std::int64_t kSessionSeconds = 12 * 3600;
  void keepSession(std::string_view token, const Identity& who, std::int64_t expires);
  std::optional<Identity> session(std::string_view token, std::int64_t now);
  void dropSession(std::string_view token);

  // The class's AI; an empty key keeps the one set before.
  std::expected<void, std::string> setClassAI(std::string_view code, ClassAI ai);
  std::optional<ClassAI> classAI(std::string_view code);

  // The database itself, for what else the server keeps there (the children's work, in PostgreSQL).
  std::shared_ptr<SqlDb> database() const { return db_; }

 private:
  ClassroomStore(std::shared_ptr<SqlDb> db, std::string secret);
  std::shared_ptr<SqlDb> db_;
  std::string secret_;  // crypto_secretbox's key
  std::mutex mutex_;
};

}  // namespace wirelet::classroom
