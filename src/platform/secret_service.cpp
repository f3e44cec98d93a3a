/*
 * Stores, finds and removes secrets with libsecret's blocking calls, matching items by a single
 * "name" attribute under one shared schema. The methods follow the same path: start with a null
 * GError, make the call, and if an error came back let `take` turn it into the returned message.
 * Nothing is kept between calls.
 */
#include "platform/secret_service.h"

#include <libsecret/secret.h>

namespace wirelet::platform {

namespace {

const SecretSchema* schema() {
  // Static because libsecret is handed its address; the entry with a null name ends the attribute
  // list.
  static const SecretSchema kSchema = {
      "app.wirelet.Credential",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

// The error's message, and the error freed.
std::string take(GError* error) {
  // `error` must not be null. Its text is copied first, since freeing the error frees the message
  // too.
  std::string message = error->message != nullptr ? error->message : "unknown error";
  g_error_free(error);
  return "no keyring available (" + message + ")";
}

}  // namespace

std::expected<std::optional<std::string>, std::string> SecretServiceStore::lookup(
    const std::string& name) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "name", name.c_str(),
                                              nullptr);
  // The error is checked before the secret, because a null secret alone could also mean that no
  // item has this name.
  if (error != nullptr) return std::unexpected(take(error));
  if (secret == nullptr) return std::optional<std::string>{};
  std::string value(secret);
  secret_password_free(secret);
  return value;
}

std::expected<void, std::string> SecretServiceStore::store(const std::string& name,
                                                           const std::string& label,
                                                           const std::string& secret) {
  GError* error = nullptr;
  const gboolean stored =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                 secret.c_str(), nullptr, &error, "name", name.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(take(error));
  if (!stored) return std::unexpected("the keyring did not keep the secret");
  return {};
}

std::expected<void, std::string> SecretServiceStore::erase(const std::string& name) {
  GError* error = nullptr;
  // The result is not looked at: it is false when nothing matched, so erasing an absent name
  // succeeds.
  secret_password_clear_sync(schema(), nullptr, &error, "name", name.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(take(error));
  return {};
}

}  // namespace wirelet::platform
