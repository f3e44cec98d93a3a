/*
 * Checks what the app's window may load and where it may go. Assets are looked up by name and come
 * back with bytes and a MIME type, or as nothing when the name is unknown. Navigation is judged
 * from the address alone, with three possible verdicts.
 */
#include "platform/assets.h"

#include <gtest/gtest.h>

#include "platform/app_window.h"

using namespace wirelet::platform;

TEST(EmbeddedPage, ServesTheHostPageItsStylesheetAndScript) {
  const auto index = loadAsset("/index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->mime, "text/html; charset=utf-8");
  for (const char* needle :
       {"<html lang=\"zh\">", "<title>Wirelet · Tovin</title>", "<div id=\"root\"></div>",
        "href=\"styles.css\"", "src=\"app.js\"", "script-src 'self'"})
    EXPECT_NE(index->bytes.find(needle), std::string::npos) << needle;

  // The page was asked for with a leading slash and the script without one; both forms are found.
  const auto script = loadAsset("app.js");
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(script->mime, "text/javascript; charset=utf-8");
  EXPECT_NE(script->bytes.find("__wirelet"), std::string::npos);
  ASSERT_TRUE(loadAsset("styles.css").has_value());

  // A bare slash does not stand for the index page, and a path with .. is not resolved to it.
  for (const char* missing : {"", "/", "nope.js", "../index.html", "/dist/index.html"})
    EXPECT_FALSE(loadAsset(missing).has_value()) << missing;
}

TEST(Navigation, StaysOnTheAppHandsLinksToTheBrowserAndRefusesTheRest) {
  const struct {
    const char* url;
    NavigationVerdict verdict;
  } cases[] = {
      {"wirelet://app/index.html", NavigationVerdict::Allow},
      {"wirelet://app/index.html#code", NavigationVerdict::Allow},
      {"wirelet://app/nope.html", NavigationVerdict::Refuse},
      {"wirelet://app/app.js", NavigationVerdict::Refuse},
      {"wirelet://app/index.html.evil", NavigationVerdict::Refuse},
      {"wirelet://app.evil/index.html", NavigationVerdict::Refuse},
      {"wirelet://application/", NavigationVerdict::Refuse},
      {"https://www.arduino.cc/reference/", NavigationVerdict::OpenExternally},
      {"HTTP://example.org/", NavigationVerdict::OpenExternally},
      {"mailto:parent@example.org", NavigationVerdict::OpenExternally},
      {"file:///etc/passwd", NavigationVerdict::Refuse},
      {"javascript:alert(1)", NavigationVerdict::Refuse},
      {"data:text/html,hi", NavigationVerdict::Refuse},
      {"about:blank", NavigationVerdict::Refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(judgeNavigation(c.url), c.verdict) << c.url;
}
