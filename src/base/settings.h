#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace wirelet::base {

// True for http(s) URLs whose host is 127.0.0.0/8, ::1 or localhost.
bool isLoopbackUrl(std::string_view url);

// True for https:// URLs, and for http:// URLs on loopback: the only addresses the app talks to.
bool isPermittedUrl(std::string_view url);

// The URL a build-time setting stands for at run time: the environment variable of the same name
// when it is set to a loopback URL, else the built-in value. The result must be https://, or
// http:// on loopback; anything else is an error naming the setting.
std::expected<std::string, std::string> resolveUrlSetting(const char* name,
                                                          std::string_view builtIn);

}  // namespace wirelet::base
