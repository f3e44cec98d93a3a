/*
 * Keeps teachers, classes, children, sign-in sessions and each class's AI settings in one SQLite
 * database. Opening the store loads or makes the sealing key, opens the database and brings its
 * tables up to date before anyone gets the object. After that the methods share a single
 * connection and touch it only while holding mutex_, through short-lived Statement objects.
 * Passwords and PINs are stored as slow salted hashes, session tokens as fast hashes, and AI keys
 * encrypted with the key from the secret file. Slow hashing is kept outside the lock, so one
 * sign-in does not hold up the others.
 */
#include "classroom/classroom_store.h"

#include <sodium.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace wirelet::classroom {

namespace {

// No 0/O, 1/I/L: a child copies the code from the board.
constexpr std::string_view kCodeLetters = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
// addClass draws this many letters and normalClassCode accepts exactly this many, so changing it
// shuts out the codes already stored. Six places of 31 letters give 887,503,681 codes.
constexpr std::size_t kCodeLength = 6;

// The tables, one step per schema version (`PRAGMA user_version`).
constexpr std::array<std::string_view, 3> kMigrations{
    "CREATE TABLE teachers(id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE, hash TEXT NOT NULL);"
    "CREATE TABLE classes(code TEXT PRIMARY KEY, name TEXT NOT NULL,"
    "  teacher INTEGER NOT NULL REFERENCES teachers(id), made INTEGER NOT NULL);"
    "CREATE TABLE children(id INTEGER PRIMARY KEY, class TEXT NOT NULL REFERENCES classes(code),"
    "  name TEXT NOT NULL, key TEXT NOT NULL, hash TEXT NOT NULL, UNIQUE(class, key));",
    "CREATE TABLE class_ai(class TEXT PRIMARY KEY REFERENCES classes(code), provider TEXT NOT NULL,"
    "  model TEXT NOT NULL, sealed BLOB NOT NULL);",
    // A session is found by its token's hash: the database never holds a token that works.
    "CREATE TABLE sessions(token TEXT PRIMARY KEY, teacher INTEGER REFERENCES teachers(id) ON DELETE CASCADE,"
    "  child INTEGER REFERENCES children(id) ON DELETE CASCADE, expires INTEGER NOT NULL);",
};

// Unkeyed and unsalted, so the same token gives the same text each time and a session can be found
// by equality; hashSecret salts its output and could not serve here. The 32-byte hash becomes 64
// hex digits, plus the closing NUL that sodium_bin2hex writes.
std::string tokenHash(std::string_view token) {
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
  char hex[2 * sizeof hash + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

std::string trimmed(std::string_view text) {
  // isspace is undefined for negative values, which a plain char holding a non-ASCII byte can be,
  // hence the cast; matchKey and normalClassCode cast for the same reason.
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// How a name or an e-mail is matched: trimmed, ASCII letters in lower case.
std::string matchKey(std::string_view text) {
  std::string key = trimmed(text);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// Compares with '0' and '9' directly, so the locale has no say. "0042" passes, "123" is too short
// and "12 34" fails on the space.
bool validPin(std::string_view pin) {
  return pin.size() >= 4 && pin.size() <= 8 &&
         std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One prepared statement, finalised when it goes.
class Statement {
 public:
  // The length is passed because a string_view need not end in a NUL. When preparing fails, SQLite
  // leaves stmt_ null, so throwing here, where the destructor will not run, leaks nothing.
  Statement(sqlite3* db, std::string_view sql) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  // A copy would finalise the same statement twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1, while the columns read by text and number count from 0.
  // SQLITE_TRANSIENT makes SQLite copy the text at once: keepSession binds the temporary string
  // from tokenHash, which is gone before run is called. A parameter left unbound is NULL, which
  // keepSession also relies on.
  Statement& bind(int at, std::string_view text) {
    sqlite3_bind_text(stmt_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int at, std::int64_t number) {
    sqlite3_bind_int64(stmt_, at, number);
    return *this;
  }
  // Steps once: true while there is a row.
  bool row() {
    const int status = sqlite3_step(stmt_);
    if (status == SQLITE_ROW) return true;
    if (status == SQLITE_DONE) return false;
    // A failed step throws instead of returning false, so an error is not mistaken for the end of
    // the rows.
    throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
  }
  // Runs a statement that answers no rows; the error code when it failed (a constraint).
  int run() {
    // Steps once and does not throw: callers turn the code into their own message. A statement
    // that yields a row counts as failed here, since only SQLITE_DONE maps to SQLITE_OK.
    const int status = sqlite3_step(stmt_);
    return status == SQLITE_DONE ? SQLITE_OK : status;
  }
  std::string text(int column) const {
    // SQLite owns this memory and may reuse it at the next step, so the text is copied out. NULL
    // reads as an empty string, which is how session tells which side of its joins matched.
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return value ? std::string(value, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : "";
  }
  std::int64_t number(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// A hash of nothing anyone knows, checked when the name is unknown so that takes as long as a
// wrong PIN.
const std::string& decoyHash() {
  // Made on first use and then kept, as making it costs a full password hash. A function-local
  // static is initialised once even when several threads arrive together.
  static const std::string hash = hashSecret("no one has this secret");
  return hash;
}

}  // namespace

// Brings a typed code to the form stored in the database: "abc-d23" and "ABC D23" both give
// "ABCD23". Letters left out of kCodeLetters are refused, not mapped to a lookalike, so "ABO234"
// gives nullopt.
std::optional<std::string> normalClassCode(std::string_view typed) {
  std::string code;
  for (char c : typed) {
    if (c == ' ' || c == '-') continue;
    code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (code.size() != kCodeLength || code.find_first_not_of(kCodeLetters) != std::string::npos)
    return std::nullopt;
  return code;
}

// The result is text that carries its own random salt and cost settings, so hashing one secret
// twice gives different strings and only secretMatches can compare them. It is slow and
// memory-hungry by design; callers run it before taking mutex_.
std::string hashSecret(std::string_view secret) {
  // sodium_init may be called repeatedly: it returns 0 the first time, 1 afterwards and a negative
  // number on failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (crypto_pwhash_str(out.data(), secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("out of memory while hashing");
  return out.data();
}

// Reads the salt and cost out of `hash`, so hashes made under other limits still check. If
// libsodium cannot start, nothing matches.
bool secretMatches(const std::string& hash, std::string_view secret) {
  if (sodium_init() < 0) return false;
  return crypto_pwhash_str_verify(hash.c_str(), secret.data(), secret.size()) == 0;
}

// The key AI keys are sealed with: read from `file`, or made there (this user only) when missing.
std::expected<std::string, std::string> secretKey(const std::filesystem::path& file) {
  if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
    std::string key(crypto_secretbox_KEYBYTES, '\0');
    const std::size_t read = std::fread(key.data(), 1, key.size(), in);
    std::fclose(in);
    // A short file is reported, not replaced: a new key could not open the AI keys already sealed
    // with the old one.
    if (read != key.size()) return std::unexpected(file.string() + " is not a key: remove it to make a new one");
    return key;
  }
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
  // O_EXCL makes this fail if the file exists by now, for instance when another process made it
  // first or it could not be opened for reading above. An existing key is thus never overwritten.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return std::unexpected("cannot make " + file.string() + ": " + std::strerror(errno));
  // The key is returned for use only once all its bytes are written and fsync has succeeded;
  // otherwise AI keys could be sealed with a key that does not survive a crash.
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) return std::unexpected("cannot write " + file.string());
  return key;
}

std::expected<std::unique_ptr<ClassroomStore>, std::string> ClassroomStore::open(
    const std::filesystem::path& file, const std::filesystem::path& secretFile) {
  std::error_code error;
  // The error is not looked at: a bare file name has no parent to create, and a directory that
  // really is missing shows up when sqlite3_open fails.
  std::filesystem::create_directories(file.parent_path(), error);
  // Must come before secretKey, which may draw a new random key.
  if (sodium_init() < 0) return std::unexpected(std::string("libsodium cannot start"));
  auto secret = secretKey(secretFile);
  if (!secret) return std::unexpected(secret.error());
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails. It holds the message, so the
    // text is copied before the connection is closed.
    std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return std::unexpected("cannot open " + file.string() + ": " + why);
  }
  // From here the store owns the connection, so the early returns below close it through the
  // destructor.
  std::unique_ptr<ClassroomStore> store(new ClassroomStore(db, std::move(*secret)));
  sqlite3_busy_timeout(db, 5000);
  try {
    // SQLite applies foreign keys per connection, and they are normally off by default. addChild's
    // and setClassAI's references to a class, and the removal of sessions along with their child,
    // depend on this.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;",
                 nullptr, nullptr, nullptr);
    Statement version(db, "PRAGMA user_version");
    const std::int64_t at = version.row() ? version.number(0) : 0;
    // user_version is the number of steps already done, and so the index of the next one: a new
    // database at 0 runs all three, one at 1 runs steps 1 and 2 and ends at 3. Steps may therefore
    // only be added at the end; an edited old step would not reach existing databases.
    for (std::size_t step = static_cast<std::size_t>(at); step < kMigrations.size(); ++step) {
      // The tables and the new version number are committed together, so a step that fails halfway
      // leaves neither and can be run again at the next start.
      const std::string sql = "BEGIN;" + std::string(kMigrations[step]) +
                              "PRAGMA user_version=" + std::to_string(step + 1) + ";COMMIT;";
      char* message = nullptr;
      if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string why = message ? message : "unknown error";
        sqlite3_free(message);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return std::unexpected("cannot set up " + file.string() + ": " + why);
      }
    }
  } catch (const std::exception& e) {
    return std::unexpected("cannot read " + file.string() + ": " + e.what());
  }
  return store;
}

// sqlite3_close refuses while statements are open; every Statement here is local to a method and
// finalised before the method returns.
ClassroomStore::~ClassroomStore() { sqlite3_close(db_); }

std::expected<std::int64_t, std::string> ClassroomStore::addTeacher(std::string_view email,
                                                                    std::string_view password) {
  const std::string key = matchKey(email);
  if (key.find('@') == std::string::npos || key.find(' ') != std::string::npos || key.size() > 254)
    return std::unexpected("\"" + trimmed(email) + "\" is not an e-mail address");
  if (password.size() < 8) return std::unexpected(std::string("the password needs at least 8 characters"));
  const std::string hash = hashSecret(password);
  std::lock_guard lock(mutex_);
  Statement add(db_, "INSERT INTO teachers(email, hash) VALUES(?, ?)");
  if (add.bind(1, key).bind(2, hash).run() != SQLITE_OK)
    return std::unexpected("there is already a teacher with the e-mail " + key);
  // The row id belongs to the connection's latest insert, so it must be read before the lock is
  // released.
  return sqlite3_last_insert_rowid(db_);
}

std::expected<std::string, std::string> ClassroomStore::addClass(std::string_view name,
                                                                 std::string_view teacherEmail) {
  std::lock_guard lock(mutex_);
  const std::string shown = trimmed(name);
  if (shown.empty() || shown.size() > 64) return std::unexpected(std::string("a class needs a name of 1 to 64 characters"));
  Statement teacher(db_, "SELECT id FROM teachers WHERE email = ?");
  if (!teacher.bind(1, matchKey(teacherEmail)).row())
    return std::unexpected("there is no teacher with the e-mail " + matchKey(teacherEmail));
  const std::int64_t id = teacher.number(0);
  if (sodium_init() < 0) return std::unexpected(std::string("libsodium cannot start"));
  // A code already taken is drawn again; with 31⁶ codes that is rare.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string code;
    // randombytes_uniform gives 0 to 30 with equal chance, which a plain remainder of a random
    // number would not.
    for (std::size_t i = 0; i < kCodeLength; ++i)
      code += kCodeLetters[randombytes_uniform(static_cast<std::uint32_t>(kCodeLetters.size()))];
    // The insert itself tests whether the code is free, through the primary key, so no separate
    // look-up is needed. `made` is a running number, not a time: the first class gets 0, the next
    // 1, and classesOf sorts by it.
    Statement add(db_,
                  "INSERT INTO classes(code, name, teacher, made) VALUES(?, ?, ?, "
                  "(SELECT COUNT(*) FROM classes))");
    if (add.bind(1, code).bind(2, shown).bind(3, id).run() == SQLITE_OK) return code;
  }
  return std::unexpected(std::string("could not find a free class code"));
}

std::expected<std::int64_t, std::string> ClassroomStore::addChild(std::string_view code,
                                                                  std::string_view name,
                                                                  std::string_view pin) {
  const auto normal = normalClassCode(code);
  if (!normal) return std::unexpected("\"" + trimmed(code) + "\" is not a class code");
  const std::string shown = trimmed(name);
  if (shown.empty() || shown.size() > 40) return std::unexpected(std::string("a child needs a name of 1 to 40 characters"));
  if (!validPin(pin)) return std::unexpected(std::string("a PIN is 4 to 8 digits"));
  const std::string hash = hashSecret(pin);
  std::lock_guard lock(mutex_);
  // The foreign key would refuse an unknown class as well, but looking first lets the two failures
  // have different messages.
  Statement found(db_, "SELECT code FROM classes WHERE code = ?");
  if (!found.bind(1, *normal).row()) return std::unexpected("there is no class with the code " + *normal);
  // The name is kept as typed for showing, and its matchKey form is what must be unique within the
  // class: "Anna" and "anna" clash in one class but may live in two.
  Statement add(db_, "INSERT INTO children(class, name, key, hash) VALUES(?, ?, ?, ?)");
  if (add.bind(1, *normal).bind(2, shown).bind(3, matchKey(shown)).bind(4, hash).run() != SQLITE_OK)
    return std::unexpected("the class " + *normal + " already has a child called " + shown);
  return sqlite3_last_insert_rowid(db_);
}

std::expected<void, std::string> ClassroomStore::setChildPin(std::int64_t child, std::string_view pin) {
  if (!validPin(pin)) return std::unexpected(std::string("a PIN is 4 to 8 digits"));
  const std::string hash = hashSecret(pin);
  std::lock_guard lock(mutex_);
  Statement set(db_, "UPDATE children SET hash = ? WHERE id = ?");
  set.bind(1, hash).bind(2, child).run();
  // Counts the rows matched by the update just run, even if the value is unchanged. It is a
  // property of the connection, so it has to be read under the same lock.
  if (sqlite3_changes(db_) == 0) return std::unexpected(std::string("there is no such child"));
  return {};
}

// The child's sessions go with the row through ON DELETE CASCADE, so a removed child's token stops
// working too.
std::expected<void, std::string> ClassroomStore::removeChild(std::int64_t child) {
  std::lock_guard lock(mutex_);
  Statement remove(db_, "DELETE FROM children WHERE id = ?");
  remove.bind(1, child).run();
  if (sqlite3_changes(db_) == 0) return std::unexpected(std::string("there is no such child"));
  return {};
}

std::optional<Identity> ClassroomStore::signInTeacher(std::string_view email, std::string_view password) {
  std::optional<std::pair<Identity, std::string>> found;
  {
    // The lock covers only the look-up. The row is copied into `found`, and the slow hash check
    // runs after the lock is released.
    std::lock_guard lock(mutex_);
    Statement find(db_, "SELECT id, email, hash FROM teachers WHERE email = ?");
    if (find.bind(1, matchKey(email)).row())
      found = {Identity{Identity::Role::teacher, find.number(0), find.text(1), ""}, find.text(2)};
  }
  if (!found) {
    secretMatches(decoyHash(), password);
    return std::nullopt;
  }
  if (!secretMatches(found->second, password)) return std::nullopt;
  return found->first;
}

std::optional<Identity> ClassroomStore::signInChild(std::string_view code, std::string_view name,
                                                    std::string_view pin) {
  // A malformed code is not reported separately: it skips the look-up and takes the same decoy
  // path as an unknown name, so the caller sees the same nullopt as for a wrong PIN.
  const auto normal = normalClassCode(code);
  std::optional<std::pair<Identity, std::string>> found;
  if (normal) {
    std::lock_guard lock(mutex_);
    Statement find(db_, "SELECT id, name, hash FROM children WHERE class = ? AND key = ?");
    if (find.bind(1, *normal).bind(2, matchKey(name)).row())
      found = {Identity{Identity::Role::child, find.number(0), find.text(1), *normal}, find.text(2)};
  }
  if (!found) {
    secretMatches(decoyHash(), pin);
    return std::nullopt;
  }
  if (!secretMatches(found->second, pin)) return std::nullopt;
  return found->first;
}

// Runs one query for the classes and then one for each class's children, all under one lock, so no
// other method of this store can change the list halfway. The AI field is left empty here.
std::vector<ClassEntry> ClassroomStore::classesOf(std::int64_t teacher) {
  std::lock_guard lock(mutex_);
  std::vector<ClassEntry> classes;
  Statement list(db_, "SELECT code, name FROM classes WHERE teacher = ? ORDER BY made");
  list.bind(1, teacher);
  while (list.row()) classes.push_back({list.text(0), list.text(1), {}, std::nullopt});
  for (ClassEntry& entry : classes) {
    Statement children(db_, "SELECT id, name FROM children WHERE class = ? ORDER BY id");
    children.bind(1, entry.code);
    while (children.row()) entry.children.push_back({children.number(0), children.text(1)});
  }
  return classes;
}

void ClassroomStore::keepSession(std::string_view token, const Identity& who, std::int64_t expires) {
  std::lock_guard lock(mutex_);
  Statement drop(db_, "DELETE FROM sessions WHERE expires < ?");
  // Clears out old sessions on each new one, without asking for the time: when `expires` is
  // kSessionSeconds from now, the difference is now. With a lifetime of 100 and `expires` at 1100,
  // rows that ran out before 1000 go.
  drop.bind(1, expires - kSessionSeconds).run();
  Statement keep(db_, "INSERT OR REPLACE INTO sessions(token, teacher, child, expires) VALUES(?, ?, ?, ?)");
  keep.bind(1, tokenHash(token));
  // Exactly one of the two columns is filled; the other stays unbound and is stored as NULL.
  if (who.role == Identity::Role::teacher)
    keep.bind(2, who.id);
  else
    keep.bind(3, who.id);
  keep.bind(4, expires).run();
}

std::optional<Identity> ClassroomStore::session(std::string_view token, std::int64_t now) {
  std::lock_guard lock(mutex_);
  // Both joins are LEFT because a session has only a teacher or only a child; an inner join would
  // drop every row. The identity is read from the person's current row, not from a copy in the
  // session. A session still counts in the very second it expires.
  Statement find(db_,
                 "SELECT teachers.id, teachers.email, children.id, children.name, children.class FROM sessions "
                 "LEFT JOIN teachers ON teachers.id = sessions.teacher LEFT JOIN children ON children.id = sessions.child "
                 "WHERE sessions.token = ? AND sessions.expires >= ?");
  if (!find.bind(1, tokenHash(token)).bind(2, now).row()) return std::nullopt;
  // An empty text means that join found nobody: addTeacher demands an "@" in the e-mail and
  // addChild a name that is not blank.
  if (!find.text(1).empty()) return Identity{Identity::Role::teacher, find.number(0), find.text(1), ""};
  if (!find.text(3).empty()) return Identity{Identity::Role::child, find.number(2), find.text(3), find.text(4)};
  return std::nullopt;
}

void ClassroomStore::dropSession(std::string_view token) {
  std::lock_guard lock(mutex_);
  Statement drop(db_, "DELETE FROM sessions WHERE token = ?");
  drop.bind(1, tokenHash(token)).run();
}

std::optional<std::int64_t> ClassroomStore::teacherOfClass(std::string_view code) {
  std::lock_guard lock(mutex_);
  Statement find(db_, "SELECT teacher FROM classes WHERE code = ?");
  if (!find.bind(1, normalClassCode(code).value_or("")).row()) return std::nullopt;
  return find.number(0);
}

std::expected<void, std::string> ClassroomStore::setClassAI(std::string_view code, ClassAI ai) {
  if (ai.provider.empty() || ai.provider.size() > 64 || ai.model.size() > 128 || ai.key.size() > 512)
    return std::unexpected(std::string("a provider, a model and a key of sensible length, please"));
  const auto normal = normalClassCode(code);
  if (!normal) return std::unexpected("\"" + std::string(code) + "\" is not a class code");
  // An empty key means "keep the one stored", so the provider or model can change without the key
  // being typed again. classAI takes mutex_ itself, so this has to happen before the lock below.
  if (ai.key.empty())
    if (const auto before = classAI(*normal)) ai.key = before->key;
  // Laid out as nonce, then authentication tag, then the encrypted key. With 24 and 16 bytes in
  // front, a 5-byte key makes 45 bytes, which become 60 characters of base64.
  std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + ai.key.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  // Drawn afresh for every sealing, since two texts encrypted under the same key and nonce would
  // give away how they relate. A nonce is not secret, so it is stored in front for classAI to use.
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(ai.key.data()),
                        ai.key.size(), out, reinterpret_cast<const unsigned char*>(secret_.data()));
  std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), out, sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a closing NUL, which must not end up in the column: 61 characters
  // become 60.
  text.resize(std::strlen(text.c_str()));
  std::lock_guard lock(mutex_);
  Statement set(db_, "INSERT OR REPLACE INTO class_ai(class, provider, model, sealed) VALUES(?, ?, ?, ?)");
  // class_ai refers to classes, so a well-formed code that no class has fails here through the
  // foreign key.
  if (set.bind(1, *normal).bind(2, ai.provider).bind(3, ai.model).bind(4, text).run() != SQLITE_OK)
    return std::unexpected("there is no class with the code " + *normal);
  return {};
}

// Undoes setClassAI's steps in reverse. The row is copied out under the lock; decoding and
// decrypting need only the copies.
std::optional<ClassAI> ClassroomStore::classAI(std::string_view code) {
  std::string provider, model, text;
  {
    std::lock_guard lock(mutex_);
    Statement find(db_, "SELECT provider, model, sealed FROM class_ai WHERE class = ?");
    if (!find.bind(1, normalClassCode(code).value_or("")).row()) return std::nullopt;
    provider = find.text(0), model = find.text(1), text = find.text(2);
  }
  // Base64 text is longer than what it encodes, so its own length is room enough; `length` then
  // gives the real size.
  std::string sealed(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(sealed.data()), sealed.size(), text.c_str(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  sealed.resize(length);
  const std::size_t lead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // Without this check, the subtraction below would wrap round to a huge size for a value too
  // short to hold nonce and tag.
  if (sealed.size() < lead) return std::nullopt;
  std::string key(sealed.size() - lead, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  // Checks the authentication tag before giving anything out, so a damaged value also ends in
  // nullopt, not in a garbled key.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(key.data()), in + crypto_secretbox_NONCEBYTES,
                                 sealed.size() - crypto_secretbox_NONCEBYTES, in,
                                 reinterpret_cast<const unsigned char*>(secret_.data())) != 0)
    return std::nullopt;  // sealed with another key: as if none were set
  return ClassAI{provider, model, key};
}

// A child has no teacher column of its own; the answer comes through the child's class. An unknown
// child gives nullopt.
std::optional<std::int64_t> ClassroomStore::teacherOfChild(std::int64_t child) {
  std::lock_guard lock(mutex_);
  Statement find(db_, "SELECT classes.teacher FROM children JOIN classes ON classes.code = children.class "
                      "WHERE children.id = ?");
  if (!find.bind(1, child).row()) return std::nullopt;
  return find.number(0);
}

}  // namespace wirelet::classroom
