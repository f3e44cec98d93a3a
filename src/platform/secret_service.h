#pragma once

#include "ports/ports.h"

namespace wirelet::platform {

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet, …) through libsecret, in the
// default collection, one item per name. Calls block until the service answers (a locked keyring
// may first ask the user to unlock it); they are safe on any thread.
class SecretServiceStore final : public ports::CredentialPort {
 public:
  std::expected<std::optional<std::string>, std::string> lookup(const std::string& name) override;
  std::expected<void, std::string> store(const std::string& name, const std::string& label,
                                         const std::string& secret) override;
  std::expected<void, std::string> erase(const std::string& name) override;
};

}  // namespace wirelet::platform
