#include "relay/relay_wire.h"

#include "base/js_text.h"

namespace wirelet::relay {

namespace {

std::unexpected<RequestError> bad(std::string message) {
  return std::unexpected(RequestError{std::move(message)});
}

}  // namespace

std::expected<RelayRequest, RequestError> parseRelayRequest(std::string_view body) {
  const Json json = base::parseJson(body);
  if (json.is_discarded()) return bad("the body is not JSON");
  if (!json.is_object()) return bad("the body must be a JSON object");
  RelayRequest request;
  const Json* system = base::member(json, "system");
  if (system == nullptr || !system->is_string()) return bad("system must be a string");
  request.prompt.system = system->get<std::string>();
  const Json* messages = base::member(json, "messages");
  if (messages == nullptr || !messages->is_array()) return bad("messages must be an array");
  for (std::size_t i = 0; i < messages->size(); ++i) {
    const Json& entry = (*messages)[i];
    const std::string where = "messages[" + std::to_string(i) + "]";
    if (!entry.is_object()) return bad(where + " must be an object");
    const Json* role = base::member(entry, "role");
    if (role == nullptr || !role->is_string() || (*role != "user" && *role != "assistant"))
      return bad(where + ".role must be \"user\" or \"assistant\"");
    const Json* content = base::member(entry, "content");
    if (content == nullptr || !content->is_string()) return bad(where + ".content must be a string");
    request.prompt.messages.push_back({role->get<std::string>(), content->get<std::string>()});
  }
  if (request.prompt.messages.empty()) return bad("messages must not be empty");
  if (const Json* tools = base::member(json, "tools"); tools && !tools->is_null()) {
    if (!tools->is_array()) return bad("tools must be an array");
    for (std::size_t i = 0; i < tools->size(); ++i) {
      const Json& tool = (*tools)[i];
      const std::string where = "tools[" + std::to_string(i) + "]";
      const Json* name = base::member(tool, "name");
      if (name == nullptr || !name->is_string() || name->get_ref<const std::string&>().empty())
        return bad(where + ".name must be a non-empty string");
      const Json* description = base::member(tool, "description");
      if (description != nullptr && !description->is_string())
        return bad(where + ".description must be a string");
      const Json* parameters = base::member(tool, "parameters");
      if (parameters != nullptr && !parameters->is_object())
        return bad(where + ".parameters must be an object");
      request.prompt.tools.push_back(
          {name->get<std::string>(), description ? description->get<std::string>() : "",
           parameters ? *parameters : Json{{"type", "object"}, {"properties", Json::object()}}});
    }
  }
  request.toolMode = !request.prompt.tools.empty();
  if (const Json* stream = base::member(json, "stream"); stream && !stream->is_boolean())
    return bad("stream must be true or false");
  const Json* provider = base::member(json, "provider");
  const Json* model = base::member(json, "model");
  const Json* apiKey = base::member(json, "apiKey");
  for (const auto& [field, value] : {std::pair{"provider", provider}, std::pair{"model", model},
                                     std::pair{"apiKey", apiKey}})
    if (value != nullptr && !value->is_null() && !value->is_string())
      return bad(std::string(field) + " must be a string");
  const auto text = [](const Json* value) {
    return value && value->is_string() ? value->get<std::string>() : std::string();
  };
  if (!text(provider).empty()) {
    const ProviderInfo* info = findProvider(text(provider));
    if (info == nullptr)
      return std::unexpected(RequestError{"unknown provider: " + text(provider), true});
    if (text(model).empty()) return bad("model must be a non-empty string with provider");
    if (text(apiKey).empty() && !info->keyOptional)
      return bad("apiKey must be a non-empty string with provider " + text(provider));
    request.own = ProviderChoice{text(provider), text(model), text(apiKey)};
  }
  return request;
}

std::string eventLine(const RelayEvent& event) {
  Json line = Json::object();
  if (event.kind == RelayEvent::Kind::text) {
    line["t"] = "text";
    line["v"] = event.text;
  } else {
    line["t"] = "tool";
    line["name"] = event.name;
    line["args"] = event.args;
  }
  return base::jsonText(line) + "\n";
}

std::string errorLine(std::string_view message, ports::ChatFailure kind) {
  Json line = Json::object();
  line["t"] = "error";
  line["v"] = message;
  line["kind"] = ports::chatFailureName(kind);
  return base::jsonText(line) + "\n";
}

std::string errorBody(std::string_view message, ports::ChatFailure kind) {
  Json body = Json::object();
  body["error"] = message;
  body["kind"] = ports::chatFailureName(kind);
  return base::jsonText(body);
}

}  // namespace wirelet::relay
