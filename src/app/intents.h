#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/sign_in_gate.h"
#include "app/bridge.h"
#include "workspace/workspace.h"

namespace wirelet::app {

// Whether `name` is one of the page's workspace intents ("ui.send", "ui.tab", …).
bool isWorkspaceIntent(std::string_view name);

// Carries out one intent of the page on the workspace. Arguments are checked first: a malformed
// intent changes nothing and is rejected with the same wording as the host commands.
std::expected<void, std::string> dispatchIntent(workspace::Workspace& workspace,
                                                std::string_view name, const Json& args);

// The names of every intent a handler is written for, workspace's and sign-in screens' alike.
std::vector<std::string_view> intentNames();

// Whether `name` is one of the sign-in screens' intents ("auth.submit", …).
bool isGateIntent(std::string_view name);

// Carries out one intent of the sign-in screens, its arguments checked first like the others.
std::expected<void, std::string> dispatchGateIntent(accounts::SignInGate& gate,
                                                    std::string_view name, const Json& args);

}  // namespace wirelet::app
