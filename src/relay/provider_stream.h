#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "relay/providers.h"

namespace wirelet::relay {

// Server-Sent Events as the providers send them: lines end in LF, CRLF or CR; a blank line ends
// an event; comment lines (keep-alives) are skipped; several `data` lines are joined with LF.
class SseParser {
 public:
  struct Event {
    std::string name;
    std::string data;
  };
  // False once a line or an event outgrew kMaxEventData; nothing more is read then.
  bool feed(std::string_view bytes, const std::function<void(const Event&)>& onEvent);

 private:
  void line(const std::function<void(const Event&)>& onEvent);

  std::string line_;
  bool afterCr_ = false;
  bool tooLong_ = false;
  Event event_;
  bool hasData_ = false;
};

// One thing the tutor's answer holds, in the order the provider sent it.
struct RelayEvent {
  enum class Kind { text, tool };
  Kind kind = Kind::text;
  std::string text;  // text: the next piece
  std::string name;  // tool: which tool
  Json args;         // tool: its arguments (an object)
};

struct StreamFailure {
  std::string message;
  ports::ChatFailure kind = ports::ChatFailure::other;
};

// Turns one provider's streamed answer into relay events as it arrives: text is passed on piece
// by piece, a tool call once its arguments are complete. A failure ends the stream.
class ProviderStream {
 public:
  using Sink = std::function<void(RelayEvent)>;
  virtual ~ProviderStream() = default;
  // Reads more of the body; a failure the provider reported in the stream.
  virtual std::optional<StreamFailure> feed(std::string_view bytes) = 0;
  // The body ended; a failure unless the provider's end marker came.
  virtual std::optional<StreamFailure> finish() = 0;
};

std::unique_ptr<ProviderStream> makeProviderStream(Dialect dialect, ProviderStream::Sink sink);

// What one answer may hold. Past a bound the stream fails (a hostile or broken provider must not
// exhaust the process): tool calls and their indexes, one call's arguments, one event's data.
using ports::kMaxToolCalls;
inline constexpr std::size_t kMaxToolArguments = 256 * 1024;
inline constexpr std::size_t kMaxAnswerArguments = 1024 * 1024;  // all of an answer's calls
inline constexpr std::size_t kMaxEventData = 1024 * 1024;
// The text an answer may hold: what the chat keeps of a cut reply.
inline constexpr std::size_t kMaxAnswerText = ports::kCutReplyBytes;

// What a stream that stops before its end marker fails with.
inline constexpr std::string_view kAnswerTooLong = "the answer is longer than 64 KB";
inline constexpr std::string_view kCutOff =
    "the connection to the AI ended before its answer was complete";

}  // namespace wirelet::relay
