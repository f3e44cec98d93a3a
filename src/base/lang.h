#pragma once

#include <string_view>

namespace wirelet::base {

// The two interface languages.
enum class Lang { en, zh };

// "en" or "zh".
constexpr std::string_view langCode(Lang lang) { return lang == Lang::zh ? "zh" : "en"; }

}  // namespace wirelet::base
