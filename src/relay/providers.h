#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ports/http.h"
#include "ports/ports.h"

namespace wirelet::relay {

using Json = nlohmann::ordered_json;

// The three wire formats the providers speak.
enum class Dialect { anthropic, openai, gemini };

struct ProviderInfo {
  std::string_view id;
  std::string_view label;         // as the settings dialog lists it
  std::string_view defaultModel;  // the model the dialog proposes
  // How the provider's keys begin, for the key field's placeholder; empty when none is needed.
  std::string_view keyHint;
  Dialect dialect;
  // Written the way the provider's own client libraries take it: Anthropic's and Google's without
  // a version path, the OpenAI-compatible ones with theirs.
  std::string_view baseUrl;
  // A local model server needs no key.
  bool keyOptional = false;
  // The label in Chinese where it differs.
  std::string_view labelZh = {};
};

// Every provider the tutor can use, in the settings dialog's order (the first is its default).
std::span<const ProviderInfo> providers();
const ProviderInfo* findProvider(std::string_view id);

// A parent's (or the relay operator's) choice: which provider, which model, which key.
using ProviderChoice = ports::AIChoice;

// Where one call goes: a known provider at a base address, with a model and a key.
struct ProviderTarget {
  const ProviderInfo* info = nullptr;
  std::string baseUrl;
  std::string model;
  std::string apiKey;
};

// Reads an override of a provider's base address: `lookup` gets the upper-case id ("ANTHROPIC")
// and answers the address or nothing.
using BaseUrlLookup = std::function<std::optional<std::string>(std::string_view upperId)>;

// The target for `choice`: the provider's own base address unless `lookup` names another one.
// An error for an unknown provider.
std::expected<ProviderTarget, std::string> resolveTarget(const ProviderChoice& choice,
                                                         const BaseUrlLookup& lookup = nullptr);

// What the provider is asked: the tutor's system prompt, the conversation, and the tools (tool
// mode) or none (plain text).
struct ProviderPrompt {
  std::string system;
  std::vector<ports::ModelMessage> messages;
  std::vector<ports::ToolDefinition> tools;
};

// The streaming request for `target`, following that provider's rules: empty turns left out and
// neighbouring turns of one speaker joined, `max_tokens` for Anthropic, Gemini's schema subset.
ports::HttpRequest providerRequest(const ProviderPrompt& prompt, const ProviderTarget& target);

// What a provider's error response says, in its own words where it gives them ("HTTP n"
// otherwise), and what kind of failure it is.
struct ProviderError {
  std::string message;
  ports::ChatFailure kind = ports::ChatFailure::other;
};
ProviderError providerErrorText(Dialect dialect, int status, std::string_view body);

// The short request that checks a provider choice: "Say hello in five words.", plain text.
ports::ChatRequest helloRequest();

// Gemini's function parameters: the OpenAPI subset it accepts (no `additionalProperties`, a type
// on every enumeration); none for an object without properties, which it refuses.
std::optional<Json> geminiSchema(const Json& schema);

}  // namespace wirelet::relay
