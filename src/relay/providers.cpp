#include "relay/providers.h"

#include <algorithm>
#include <array>

#include "base/js_text.h"
#include "base/utf8.h"

namespace wirelet::relay {

namespace {

constexpr std::array<ProviderInfo, 8> kProviders{{
    {"anthropic", "Anthropic (Claude)", "claude-sonnet-4-6", "sk-ant-…", Dialect::anthropic,
     "https://api.anthropic.com"},
    {"openai", "OpenAI (GPT)", "gpt-4o", "sk-…", Dialect::openai, "https://api.openai.com/v1"},
    {"google", "Google (Gemini)", "gemini-2.0-flash", "AIza…", Dialect::gemini,
     "https://generativelanguage.googleapis.com"},
    {"mistral", "Mistral", "mistral-large-latest", "…", Dialect::openai,
     "https://api.mistral.ai/v1"},
    {"groq", "Groq", "llama-3.3-70b-versatile", "gsk_…", Dialect::openai,
     "https://api.groq.com/openai/v1"},
    {"xai", "xAI (Grok)", "grok-2-latest", "xai-…", Dialect::openai, "https://api.x.ai/v1"},
    {"deepseek", "DeepSeek", "deepseek-chat", "sk-…", Dialect::openai, "https://api.deepseek.com"},
    {"local", "Local model (this computer)", "llama3.2", "", Dialect::openai,
     "http://127.0.0.1:11434/v1", true, "本机模型"},
}};

// Anthropic refuses a request without it; a tutor's answer is short.
constexpr int kMaxTokens = 4096;
constexpr const char* kAnthropicVersion = "2023-06-01";

std::string withoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Providers refuse empty turns, and some refuse two turns of one speaker in a row (a reply that
// held only tool calls leaves an empty assistant turn between two of the child's).
std::vector<ports::ModelMessage> normalisedTurns(const std::vector<ports::ModelMessage>& messages) {
  std::vector<ports::ModelMessage> turns;
  for (const ports::ModelMessage& message : messages) {
    if (base::jsTrim(message.content).empty()) continue;
    if (!turns.empty() && turns.back().role == message.role) {
      turns.back().content += "\n\n" + message.content;
      continue;
    }
    turns.push_back(message);
  }
  return turns;
}

// Path-safe text for a model name inside a URL.
std::string pathSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Json anthropicBody(const ProviderPrompt& prompt, const ProviderTarget& target) {
  Json body = Json::object();
  body["model"] = target.model;
  body["max_tokens"] = kMaxTokens;
  if (!prompt.system.empty()) body["system"] = prompt.system;
  Json messages = Json::array();
  for (const auto& turn : normalisedTurns(prompt.messages))
    messages.push_back({{"role", turn.role}, {"content", turn.content}});
  body["messages"] = std::move(messages);
  if (!prompt.tools.empty()) {
    Json tools = Json::array();
    for (const auto& tool : prompt.tools)
      tools.push_back({{"name", tool.name},
                       {"description", tool.description},
                       {"input_schema", tool.parameters}});
    body["tools"] = std::move(tools);
  }
  body["stream"] = true;
  return body;
}

Json openaiBody(const ProviderPrompt& prompt, const ProviderTarget& target) {
  Json body = Json::object();
  body["model"] = target.model;
  Json messages = Json::array();
  if (!prompt.system.empty()) messages.push_back({{"role", "system"}, {"content", prompt.system}});
  for (const auto& turn : normalisedTurns(prompt.messages))
    messages.push_back({{"role", turn.role}, {"content", turn.content}});
  body["messages"] = std::move(messages);
  if (!prompt.tools.empty()) {
    Json tools = Json::array();
    for (const auto& tool : prompt.tools) {
      Json function = {{"name", tool.name}, {"description", tool.description}};
      function["parameters"] = tool.parameters;
      tools.push_back({{"type", "function"}, {"function", std::move(function)}});
    }
    body["tools"] = std::move(tools);
  }
  body["stream"] = true;
  return body;
}

Json geminiBody(const ProviderPrompt& prompt) {
  Json body = Json::object();
  if (!prompt.system.empty())
    body["systemInstruction"] = {{"parts", Json::array({{{"text", prompt.system}}})}};
  Json contents = Json::array();
  for (const auto& turn : normalisedTurns(prompt.messages))
    contents.push_back({{"role", turn.role == "assistant" ? "model" : "user"},
                        {"parts", Json::array({{{"text", turn.content}}})}});
  body["contents"] = std::move(contents);
  if (!prompt.tools.empty()) {
    Json declarations = Json::array();
    for (const auto& tool : prompt.tools) {
      Json declaration = {{"name", tool.name}, {"description", tool.description}};
      if (auto parameters = geminiSchema(tool.parameters)) declaration["parameters"] = *parameters;
      declarations.push_back(std::move(declaration));
    }
    body["tools"] = Json::array({{{"functionDeclarations", std::move(declarations)}}});
  }
  return body;
}

const Json* textMember(const Json* value, const char* key) {
  const Json* found = value ? base::member(*value, key) : nullptr;
  return found && found->is_string() && !found->get_ref<const std::string&>().empty() ? found
                                                                                      : nullptr;
}

// The provider's own message: `error.message`, a plain `error` text, or a top-level `message`
// (Mistral), looking into the first element of an array body (Gemini's streaming errors).
std::optional<std::string> errorMessage(const Json& body) {
  const Json& root = body.is_array() && !body.empty() ? body.front() : body;
  const Json* error = base::member(root, "error");
  if (const Json* message = textMember(error, "message")) return message->get<std::string>();
  if (error && error->is_string() && !error->get_ref<const std::string&>().empty())
    return error->get<std::string>();
  if (const Json* message = textMember(&root, "message")) return message->get<std::string>();
  if (const Json* detail = textMember(&root, "detail")) return detail->get<std::string>();
  return std::nullopt;
}

// Gemini answers a wrong key with 400 INVALID_ARGUMENT and the reason API_KEY_INVALID.
bool geminiKeyRefused(const Json& body) {
  const Json& root = body.is_array() && !body.empty() ? body.front() : body;
  const Json* error = base::member(root, "error");
  const Json* status = textMember(error, "status");
  if (status && (*status == "UNAUTHENTICATED" || *status == "PERMISSION_DENIED")) return true;
  const Json* details = error ? base::member(*error, "details") : nullptr;
  if (details == nullptr || !details->is_array()) return false;
  for (const Json& detail : *details)
    if (const Json* reason = textMember(&detail, "reason"); reason && *reason == "API_KEY_INVALID")
      return true;
  return false;
}

}  // namespace

std::span<const ProviderInfo> providers() { return kProviders; }

const ProviderInfo* findProvider(std::string_view id) {
  for (const ProviderInfo& info : kProviders)
    if (info.id == id) return &info;
  return nullptr;
}

namespace {

// Control characters (CR and LF among them) would let a value that goes into a header add
// headers, or a request, of its own.
bool hasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

std::expected<ProviderTarget, std::string> resolveTarget(const ProviderChoice& choice,
                                                         const BaseUrlLookup& lookup) {
  for (const auto& [field, value] : {std::pair{"provider", &choice.provider},
                                     std::pair{"model", &choice.model},
                                     std::pair{"apiKey", &choice.apiKey}})
    if (hasControl(*value))
      return std::unexpected(std::string(field) + " must not hold control characters");
  const ProviderInfo* info = findProvider(choice.provider);
  if (info == nullptr) return std::unexpected("unknown provider: " + choice.provider);
  ProviderTarget target{info, std::string(info->baseUrl), choice.model, choice.apiKey};
  if (lookup)
    if (auto url = lookup(base::asciiUpper(std::string(info->id))); url && !url->empty())
      target.baseUrl = *url;
  target.baseUrl = withoutTrailingSlash(std::move(target.baseUrl));
  return target;
}

ports::HttpRequest providerRequest(const ProviderPrompt& prompt, const ProviderTarget& target) {
  ports::HttpRequest request;
  request.method = "POST";
  request.headers = {{"content-type", "application/json"}};
  switch (target.info->dialect) {
    case Dialect::anthropic:
      request.url = target.baseUrl + "/v1/messages";
      request.headers.emplace_back("x-api-key", target.apiKey);
      request.headers.emplace_back("anthropic-version", kAnthropicVersion);
      request.headers.emplace_back("accept", "text/event-stream");
      request.body = base::jsonText(anthropicBody(prompt, target));
      break;
    case Dialect::openai:
      request.url = target.baseUrl + "/chat/completions";
      if (!target.apiKey.empty())
        request.headers.emplace_back("authorization", "Bearer " + target.apiKey);
      request.headers.emplace_back("accept", "text/event-stream");
      request.body = base::jsonText(openaiBody(prompt, target));
      break;
    case Dialect::gemini: {
      std::string_view model = target.model;
      if (model.starts_with("models/")) model.remove_prefix(7);
      request.url = target.baseUrl + "/v1beta/models/" + pathSegment(model) +
                    ":streamGenerateContent?alt=sse";
      request.headers.emplace_back("x-goog-api-key", target.apiKey);
      request.headers.emplace_back("accept", "text/event-stream");
      request.body = base::jsonText(geminiBody(prompt));
      break;
    }
  }
  return request;
}

ProviderError providerErrorText(Dialect dialect, int status, std::string_view body) {
  const Json parsed = base::parseJson(body);
  ProviderError error{errorMessage(parsed).value_or("HTTP " + std::to_string(status)),
                      ports::chatFailureFromStatus(status)};
  if (dialect == Dialect::gemini && geminiKeyRefused(parsed)) error.kind = ports::ChatFailure::auth;
  // Anthropic's own overload status.
  if (status == 529) error.kind = ports::ChatFailure::busy;
  return error;
}

ports::ChatRequest helloRequest() {
  ports::ChatRequest request;
  request.system = "You are Wirelet, a friendly tutor for children. Answer briefly.";
  request.messages = {{"user", "Say hello in five words."}};
  return request;
}

std::optional<Json> geminiSchema(const Json& schema) {
  if (!schema.is_object()) return std::nullopt;
  Json out = Json::object();
  for (const auto& [key, value] : schema.items()) {
    if (key == "additionalProperties" || key == "$schema") continue;
    if (key == "properties" && value.is_object()) {
      Json properties = Json::object();
      for (const auto& [name, property] : value.items())
        if (auto converted = geminiSchema(property)) properties[name] = std::move(*converted);
      out[key] = std::move(properties);
    } else if (key == "items") {
      if (auto converted = geminiSchema(value)) out[key] = std::move(*converted);
    } else {
      out[key] = value;
    }
  }
  if (!out.contains("type") && out.contains("enum")) {
    Json typed = Json::object();
    typed["type"] = "string";
    for (auto& [key, value] : out.items()) typed[key] = value;
    out = std::move(typed);
  }
  const Json* properties = base::member(out, "properties");
  if (out.value("type", "") == "object" && (properties == nullptr || properties->empty()))
    return std::nullopt;
  return out;
}

}  // namespace wirelet::relay
