#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/toolchain_types.h"

namespace wirelet::ports {

using Json = nlohmann::ordered_json;

// Every asynchronous port operation reports once, later, on the UI thread's event loop.
template <typename T>
using Done = std::function<void(std::expected<T, std::string>)>;

// ---- StoragePort: the local key-value store -------------------------------------------------

class StoragePort {
 public:
  virtual ~StoragePort() = default;
  // The stored text for `key`, or none when absent or when there is no store.
  virtual std::optional<std::string> getItem(const std::string& key) = 0;
  // Stores `value` under `key`; dropped silently when there is no store.
  virtual void setItem(const std::string& key, const std::string& value) = 0;
  // Removes `key`; does nothing when absent or when there is no store.
  virtual void removeItem(const std::string& key) = 0;
  // Stores under `key` what `change` makes of its current value, as one step: a store shared
  // with another process lets no other write come between the read and the write.
  virtual void updateItem(const std::string& key,
                          const std::function<std::string(std::optional<std::string>)>& change) {
    setItem(key, change(getItem(key)));
  }

  // For a store that can fall behind (a full disk, a read-only file): writes again what could not
  // be written; true when nothing is left waiting.
  virtual bool flush() { return true; }
  // Why writes are failing ("" while everything is written).
  virtual std::string fault() const { return ""; }
  // Looks at the store's file: true (once) when it had gone and was made again with everything
  // the store held.
  virtual bool watch() { return false; }
};

// ---- CredentialPort: secrets kept by the operating system's credential store ----------------

class CredentialPort {
 public:
  virtual ~CredentialPort() = default;
  // The secret stored under `name`, or none; an error when the store cannot be reached.
  virtual std::expected<std::optional<std::string>, std::string> lookup(const std::string& name) = 0;
  // Stores (or replaces) the secret under `name`, with a label people see in their keyring.
  virtual std::expected<void, std::string> store(const std::string& name, const std::string& label,
                                                 const std::string& secret) = 0;
  // Removes the secret under `name`; removing what is not there succeeds.
  virtual std::expected<void, std::string> erase(const std::string& name) = 0;
};

// ---- AIGatewayPort: the tutor's language model ----------------------------------------------

// The longest reply the chat shows and the history keeps, in bytes. A provider's answer is read
// no further than this: a longer one is cut there and its call ended.
inline constexpr std::size_t kMaxReplyBytes = 64 * 1024;
// What of a longer reply is kept: one character past the cap, however long, so whoever reads it
// can tell a cut reply from a whole one.
inline constexpr std::size_t kCutReplyBytes = kMaxReplyBytes + 4;
// The most tool calls one answer may hold.
inline constexpr std::size_t kMaxToolCalls = 64;

struct ModelMessage {
  std::string role;  // "user" or "assistant"
  std::string content;
};

struct ToolDefinition {
  std::string name;
  std::string description;
  Json parameters;
};

struct ToolCall {
  std::string name;
  Json args;
};

// An AI provider, model and key (the key may be empty for a model server on this computer).
struct AIChoice {
  std::string provider;
  std::string model;
  std::string apiKey;
};

struct ChatRequest {
  std::string system;
  std::vector<ModelMessage> messages;
  std::vector<ToolDefinition> tools;  // non-empty selects tool mode
  // Used instead of the stored settings (the settings dialog tries a choice before saving it).
  std::optional<AIChoice> choice;
};

struct ChatResult {
  std::string text;
  std::vector<ToolCall> toolCalls;
};

// What kind of trouble a failed exchange ran into, so the child can be told in plain words.
enum class ChatFailure {
  other,       // anything else: the message says what
  network,     // this computer could not reach the service
  auth,        // the provider refused the key
  busy,        // the provider (or the relay) is overloaded, rate-limited or down
  noProvider,  // no AI has been chosen yet
};

// The wire name of a kind ("network", "auth", "busy", "noProvider", "other").
std::string_view chatFailureName(ChatFailure kind);
// The kind a wire name stands for; `other` for anything unknown.
ChatFailure chatFailureFromName(std::string_view name);
// The kind an HTTP error status suggests: 401/403 the key, 408/429/5xx busy, else other.
ChatFailure chatFailureFromStatus(int status);

// A failed exchange: `name` lets callers tell an abort ("AbortError") from other failures.
struct ChatError {
  std::string name;
  std::string message;
  ChatFailure kind = ChatFailure::other;
};

class AIGatewayPort {
 public:
  virtual ~AIGatewayPort() = default;
  // Sends one tutor request; `onText` gets the whole reply text so far as it grows, never after
  // `done` has been called.
  virtual void streamChat(ChatRequest request, std::function<void(const std::string&)> onText,
                          std::function<void(std::expected<ChatResult, ChatError>)> done) = 0;
  // Whether an AI answers when the parent has chosen none (a relay with an AI of its own).
  virtual bool hasBuiltInAI() const { return false; }
};

// ---- ToolchainPort: listing boards, building and flashing -----------------------------------

using base::PortInfo;
using base::RunRequest;

struct PortAccess {
  std::string group;
  std::string user;
};

// A sketch built for the virtual board: the program file a simulator loads, and the build log.
struct SimulationBuild {
  std::string elf;
  std::string log;
};

// Whether a built sketch meets a lesson's goal on the virtual board, and what was seen.
struct GoalResult {
  bool met = false;
  std::string why;
};

class ToolchainPort {
 public:
  virtual ~ToolchainPort() = default;
  // Whether building and flashing can work here at all.
  virtual bool available() const = 0;
  // The serial ports with the boards detected on them, in the host's order.
  virtual void listPorts(Done<std::vector<PortInfo>> done) = 0;
  // Builds (and flashes, when a port is given); the run log, or the host's failure text.
  virtual void run(RunRequest request, Done<std::string> done) = 0;
  // When this user may not open `port`: the group that may, and this user's name.
  virtual std::optional<PortAccess> portAccess(const std::string& /*port*/) const {
    return std::nullopt;
  }
  // Builds the sketch for the virtual board without uploading it: the program and the log, or
  // the host's failure text. A toolchain that cannot answers at once.
  virtual void compileForSimulation(RunRequest /*request*/, Done<SimulationBuild> done) {
    done(std::unexpected(std::string("this toolchain cannot build for the virtual board")));
  }
  // Runs a sketch built for the virtual board of `board` (a board's id) with a lesson's circuit
  // and check, apart from the board the child sees, and judges it. A toolchain that cannot
  // answers at once.
  virtual void checkGoal(std::string /*board*/, std::string /*elf*/, Json /*circuit*/, Json /*check*/,
                         Done<GoalResult> done) {
    done(std::unexpected(std::string("this toolchain cannot check a lesson's goal")));
  }
};

// ---- UpdaterPort: signed self-updates -------------------------------------------------------

struct UpdateOffer {
  std::string version;
  // Downloads, verifies and installs the update, then restarts into it; reports only on failure
  // (or when the restart does not end this process).
  std::function<void(Done<void>)> apply;
};

class UpdaterPort {
 public:
  virtual ~UpdaterPort() = default;
  // Whether this build can update itself.
  virtual bool available() const = 0;
  // Whether this copy belongs to the system's package manager, which updates it instead.
  virtual bool installedBySystem() const { return false; }
  // A newer release, or none.
  virtual void check(Done<std::optional<UpdateOffer>> done) = 0;
};

// ---- DbClient: the family-account backend ---------------------------------------------------

// A table query: the columns to read (PostgREST's `select`) and an optional order
// ("created_at.asc").
struct DbQuery {
  std::string select = "*";
  std::string order = {};
};

// The hosted backend's client: its own account session (kept on this computer, renewed before it
// expires) and the table and procedure calls made with it. Failures carry the backend's message.
class DbClient {
 public:
  virtual ~DbClient() = default;
  // The current session's user (the backend's user record), renewing an expired token first;
  // none when nobody is signed in.
  virtual void currentUser(Done<std::optional<Json>> done) = 0;
  // Creates an account with exactly these two values; signs it in when the backend does.
  virtual void signUp(std::string email, std::string password, Done<void> done) = 0;
  virtual void signInWithPassword(std::string email, std::string password, Done<void> done) = 0;
  // Ends the session on this computer, whatever the backend answers.
  virtual void signOut(Done<void> done) = 0;
  // Installs a session that was handed out elsewhere.
  virtual void setSession(std::string accessToken, std::string refreshToken, Done<void> done) = 0;
  // Calls `listener` after every change of the session (sign-in, sign-out, a renewed token), in
  // order; the returned function ends the subscription.
  virtual std::function<void()> onAuthStateChange(std::function<void()> listener) = 0;
  // The rows of `table` the session may see: a JSON array.
  virtual void select(std::string table, DbQuery query, Done<Json> done) = 0;
  // Inserts `row` and returns the inserted row's `returning` columns (an object).
  virtual void insert(std::string table, Json row, std::string returning, Done<Json> done) = 0;
  // Calls a remote procedure with named parameters; its result.
  virtual void rpc(std::string name, Json params, Done<Json> done) = 0;
};

}  // namespace wirelet::ports
