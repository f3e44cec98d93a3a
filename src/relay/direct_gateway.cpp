/*
 * Answers a chat request by calling the chosen provider from this process. streamChat resolves the
 * choice to a target and starts a relay call whose two handlers share one Answer: events add to
 * its text and tool calls, and the end of the call, or text past the cap, makes it report through
 * finish. Without a usable target no call is started and the failure is posted to the loop.
 */
#include "relay/direct_gateway.h"

#include <cstdlib>
#include <utility>

#include "base/js_text.h"
#include "base/settings.h"
#include "relay/relay_call.h"

namespace wirelet::relay {

using ports::ChatError;
using ports::ChatResult;

DirectChatGateway::DirectChatGateway(base::EventLoop& loop, std::shared_ptr<ports::HttpClient> http,
                                     ChoiceSource choice, BaseUrlLookup baseUrls)
    : loop_(loop),
      http_(std::move(http)),
      choice_(std::move(choice)),
      baseUrls_(std::move(baseUrls)) {}

namespace {

struct Answer {
  std::function<void(const std::string&)> onText;
  std::function<void(std::expected<ChatResult, ChatError>)> done;
  std::string text;
  std::vector<ports::ToolCall> calls;
  bool toolMode = false;
  // Weak because the handlers given to the call share ownership of this Answer; a strong pointer
  // back could keep both alive in a cycle.
  std::weak_ptr<RelayCall> call;

  void finish(std::optional<RelayFailure> failure) {
    onText = nullptr;
    auto report = std::move(done);
    if (!report) return;
    if (failure) {
      report(std::unexpected(ChatError{failure->timedOut ? "AbortError" : "Error",
                                       std::move(failure->message), failure->kind}));
      return;
    }
    if (toolMode) {
      report(ChatResult{std::move(text), std::move(calls)});
      return;
    }
    // Without tools a blank reply is replaced by a fixed text, so the chat gets something to show;
    // tool mode reports its text untrimmed, even when empty.
    const std::string_view trimmed = base::jsTrim(text);
    report(ChatResult{trimmed.empty() ? std::string("\xF0\x9F\xA4\x94") : std::string(trimmed), {}});
  }
};

}  // namespace

void DirectChatGateway::streamChat(
    ports::ChatRequest request, std::function<void(const std::string&)> onText,
    std::function<void(std::expected<ChatResult, ChatError>)> done) {
  // The request's own choice wins over the stored one, which is then not read at all.
  const std::optional<ProviderChoice> choice =
      request.choice ? request.choice : choice_ ? choice_() : std::nullopt;
  auto target = choice ? resolveTarget(*choice, baseUrls_)
                       : std::unexpected(std::string(kNoProviderChosen));
  if (!target) {
    const auto kind = choice ? ports::ChatFailure::other : ports::ChatFailure::noProvider;
    // Posted, not called here, so that the caller hears of the failure only after streamChat has
    // returned.
    loop_.post([done = std::move(done), message = target.error(), kind] {
      done(std::unexpected(ChatError{"Error", message, kind}));
    });
    return;
  }
  auto answer = std::make_shared<Answer>();
  answer->onText = std::move(onText);
  answer->done = std::move(done);
  answer->toolMode = !request.tools.empty();
  ProviderPrompt prompt{std::move(request.system), std::move(request.messages),
                        std::move(request.tools)};
  RelayHandlers handlers;
  handlers.onEvent = [&loop = loop_, answer](RelayEvent event) {
    if (!answer->done) return;
    if (event.kind == RelayEvent::Kind::tool) {
      if (answer->toolMode) answer->calls.push_back({std::move(event.name), std::move(event.args)});
      return;
    }
    answer->text += event.text;
    if (answer->onText) answer->onText(answer->text);
    // Text of exactly 65,536 bytes goes on; the piece that takes it to 65,537 or more ends the
    // answer.
    if (answer->text.size() > ports::kMaxReplyBytes) {
      // The chat keeps no more than this: the answer ends here, and so does the call (from the
      // loop, not from inside the call's own handler).
      answer->finish(std::nullopt);
      loop.post([call = answer->call] {
        if (auto open = call.lock()) open->cancel();
      });
    }
  };
  handlers.onEnd = [answer](std::optional<RelayFailure> failure) { answer->finish(std::move(failure)); };
  answer->call = startRelayCall(loop_, *http_, prompt, *target, std::move(handlers), kAbortAfter);
}

std::optional<std::string> loopbackBaseUrlFromEnvironment(std::string_view upperId) {
  const std::string name = "WIRELET_PROVIDER_BASE_URL_" + std::string(upperId);
  // For the id OPENAI this reads WIRELET_PROVIDER_BASE_URL_OPENAI. Unset, empty and non-loopback
  // values give none alike.
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0' || !base::isLoopbackUrl(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace wirelet::relay
