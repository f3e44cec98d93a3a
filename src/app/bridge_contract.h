#pragma once

// What the page and the host say to each other, written once: every intent the page may send
// (its name and its arguments) and every slice of the view model the host pushes. The page's
// TypeScript types are made from this at build time, so the page cannot send an intent the host
// does not know, and the host's dispatch tables are checked against it.

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace wirelet::app {

enum class ArgKind {
  text,   // a string (one of `choices` when it lists any)
  index,  // a whole number ≥ 0
  flag,   // true or false
};

struct IntentArg {
  std::string_view name;
  ArgKind kind = ArgKind::text;
  std::span<const std::string_view> choices = {};
};

struct IntentSpec {
  std::string_view name;
  std::span<const IntentArg> args;  // all required
};

inline constexpr std::array<std::string_view, 2> kLangs{"en", "zh"};
inline constexpr std::array<std::string_view, 2> kTabs{"circuit", "code"};
inline constexpr std::array<std::string_view, 2> kViews{"schematic", "breadboard"};
inline constexpr std::array<std::string_view, 2> kGateTabs{"kid", "parent"};
inline constexpr std::array<std::string_view, 4> kGateForms{"kid", "parent", "family", "add"};

// The workspace's intents ("ui.*") and the sign-in screens' ("auth.*").
std::span<const IntentSpec> workspaceIntentSpecs();
std::span<const IntentSpec> gateIntentSpecs();
// The intent named `name` in either list, or none.
const IntentSpec* findIntentSpec(std::string_view name);

// The top-level slices of the view model the page receives.
std::span<const std::string_view> viewModelSlices();

// The page's TypeScript module with both: `Intents` (name → argument object) and `SliceName`.
std::string pageContractTypes();

}  // namespace wirelet::app
