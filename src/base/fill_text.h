#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace wirelet::base {

using Placeholder = std::pair<std::string_view, std::string_view>;

// `pattern` with each {placeholder} named in `values` replaced by its value, inserted unchanged
// (never scanned again); other braces stay as they are.
std::string fillText(std::string_view pattern, std::initializer_list<Placeholder> values);

}  // namespace wirelet::base
