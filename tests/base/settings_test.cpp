/*
 * Checks which URLs count as this machine, then how a setting picks between its default and an
 * environment variable.
 */
#include "base/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

using wirelet::base::isLoopbackUrl;
using wirelet::base::resolveUrlSetting;

// The whole host decides, not a prefix or a match elsewhere: "127.0.0.1.evil.example" fails, while
// a user name before the @ is skipped. The scheme must be http or https.
TEST(UrlSettings, LoopbackIsOnlyTheLocalMachine) {
  const struct {
    const char* url;
    bool loopback;
  } cases[] = {
      {"http://127.0.0.1:8080/api/chat", true},
      {"http://127.3.2.1/", true},
      {"https://localhost/x", true},
      {"http://[::1]:9000/", true},
      {"http://user@127.0.0.1/", true},
      {"http://127.0.0.1.evil.example/", false},
      {"http://localhost.evil.example/", false},
      {"http://evil.example/?127.0.0.1", false},
      {"http://10.0.0.1/", false},
      {"ftp://127.0.0.1/", false},
      {"127.0.0.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLoopbackUrl(c.url), c.loopback) << c.url;
}

TEST(UrlSettings, EnvironmentMayOnlyRedirectToLoopback) {
  ::unsetenv("WIRELET_TEST_URL");
  EXPECT_EQ(resolveUrlSetting("WIRELET_TEST_URL", "https://relay.example/api/chat").value(),
            "https://relay.example/api/chat");
  // A default is checked too: plain http to another machine is refused.
  EXPECT_FALSE(resolveUrlSetting("WIRELET_TEST_URL", "http://relay.example/api/chat").has_value());

  ::setenv("WIRELET_TEST_URL", "http://127.0.0.1:4000/api/chat", 1);
  EXPECT_EQ(resolveUrlSetting("WIRELET_TEST_URL", "https://relay.example/api/chat").value(),
            "http://127.0.0.1:4000/api/chat");

  ::setenv("WIRELET_TEST_URL", "https://elsewhere.example/api/chat", 1);
  const auto refused = resolveUrlSetting("WIRELET_TEST_URL", "https://relay.example/api/chat");
  // A refused override is an error that names the variable, not a silent return to the default.
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("WIRELET_TEST_URL"), std::string::npos);
  ::unsetenv("WIRELET_TEST_URL");
}
