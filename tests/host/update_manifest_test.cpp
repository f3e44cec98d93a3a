/*
 * Checks the decisions behind an update offer: how versions are ordered, which dates are accepted,
 * and what an answer of the release server leads to. The manifest tests bring these together,
 * since a manifest is read against a running version and a target. The result is an offer, no
 * offer or an error text. All input is given as strings, so no server is needed.
 */
#include "host/update_manifest.h"

#include <gtest/gtest.h>

using namespace wirelet;

namespace {

// Numbers compare by value, so 0.3.2 comes before 0.3.10 and beta.2 before beta.11. A numeric part
// ranks below a word, so alpha.1 comes before alpha.beta, and a pre-release ranks below its
// release.
TEST(Semver, PrecedenceFollowsSemanticVersioning) {
  // In ascending order, as semver.org lists them, with the release and later ones after.
  const std::vector<std::string> ordered = {
      "0.3.1",         "0.3.2-rc.1",  "0.3.2",       "0.3.10",          "1.0.0-alpha",
      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
      "1.0.0-rc.1",    "1.0.0",       "1.1.0",       "2.0.0"};
  // Every pair is compared in both directions. With i above j both expectations are false, so the
  // result must be positive. A new version has to be inserted at its place in the order.
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    for (std::size_t j = 0; j < ordered.size(); ++j) {
      const auto a = host::parseSemver(ordered[i]);
      const auto b = host::parseSemver(ordered[j]);
      ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[j];
      const int c = host::compareSemver(*a, *b);
      EXPECT_EQ(c < 0, i < j) << ordered[i] << " vs " << ordered[j];
      EXPECT_EQ(c == 0, i == j) << ordered[i] << " vs " << ordered[j];
    }
  }
  // Build metadata does not count.
  EXPECT_EQ(host::compareSemver(*host::parseSemver("1.0.0+build.7"), *host::parseSemver("1.0.0")),
            0);
  // Besides missing or extra parts, leading zeros are refused, also in a numeric pre-release part
  // such as 01, and so are empty parts after a hyphen, dot or plus.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "v1.2.3", "1.2.3-",
                          "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.x", " 1.2.3", "1.2.3-ä"})
    EXPECT_FALSE(host::parseSemver(bad)) << bad;
}

TEST(Rfc3339, DatesWithZoneOrOffsetOnly) {
  // 2024 is a leap year, second 60 is allowed for leap seconds, and a small t or z or a space
  // between date and time is accepted.
  for (const char* good : {"2026-12-15T05:30:00Z", "2026-12-15t05:30:00z", "2026-12-15 05:30:00Z",
                           "2024-02-29T23:59:60.123456+08:00", "2026-01-01T00:00:00-05:30"})
    EXPECT_TRUE(host::isRfc3339(good)) << good;
  // The days are checked against the month and year: 2025 has no 29 February and April no 31st. A
  // dot needs digits after it, and an offset needs its colon.
  for (const char* bad : {"", "2026-12-15", "2026-12-15T05:30:00", "2026-13-01T00:00:00Z",
                          "2025-02-29T00:00:00Z", "2026-04-31T00:00:00Z", "2026-12-15T24:00:00Z",
                          "2026-12-15T05:30:00.Z", "2026-12-15T05:30:00+0800",
                          "15 Dec 2026 05:30:00 GMT", "2026-12-15T05:30:00Z trailing"})
    EXPECT_FALSE(host::isRfc3339(bad)) << bad;
}

TEST(UpdateManifest, AnswersOfTheReleaseServer) {
  const std::string entry =
      R"("platforms":{"linux-x86_64":{"url":"https://x/wirelet","signature":"sig"}})";
  // extra is pasted in front of the platforms entry, so it must end with its own comma, as the
  // notes and pub_date cases do.
  const auto manifest = [&](const std::string& version, const std::string& extra = "") {
    return R"({"version":")" + version + "\"," + extra + entry + "}";
  };
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string outcome;  // "none", "offer <version>" or the error text
  };
  // The HTTP 500 case carries a valid newer manifest, which shows that the status decides before
  // the body. 0.3.2-rc.1 ranks below the running 0.3.2, so it is no update. Of the 5000 nines, the
  // message shows 40 and the full length.
  const std::vector<Case> cases = {
      {"newer version", 200, manifest("0.4.0", R"("notes":"n","pub_date":"2026-12-01T10:00:00Z",)"),
       "offer 0.4.0"},
      {"newer pre-release", 200, manifest("0.3.3-beta.1"), "offer 0.3.3-beta.1"},
      {"equal version", 200, manifest("0.3.2"), "none"},
      {"older version", 200, manifest("0.3.1"), "none"},
      {"pre-release of the running version", 200, manifest("0.3.2-rc.1"), "none"},
      {"204", 204, "", "none"},
      {"bad status", 500, manifest("0.4.0"), "the update server answered HTTP 500"},
      {"not found", 404, "", "the update server answered HTTP 404"},
      {"not JSON", 200, "<html>", "the update manifest is not a JSON object"},
      {"JSON but no object", 200, "[]", "the update manifest is not a JSON object"},
      {"no version", 200, "{" + entry + "}", "the update manifest has no version"},
      {"version not semantic", 200, manifest("v0.4"),
       "the update manifest's version is not a semantic version: v0.4"},
      {"a version too long to show whole", 200, manifest(std::string(5000, '9')),
       "the update manifest's version is not a semantic version: " + std::string(40, '9') +
           "… (5000 characters)"},
      {"bad pub_date", 200, manifest("0.4.0", R"("pub_date":"yesterday",)"),
       "the update manifest's pub_date is not an RFC 3339 date: yesterday"},
      {"missing target", 200,
       R"({"version":"0.4.0","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})",
       "the update manifest has no build for linux-x86_64"},
      {"missing url", 200, R"({"version":"0.4.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
       "the update manifest's linux-x86_64 build has no url"},
      {"missing signature", 200, R"({"version":"0.4.0","platforms":{"linux-x86_64":{"url":"u"}}})",
       "the update manifest's linux-x86_64 build has no signature"},
  };
  for (const Case& c : cases) {
    const auto read = host::readManifest(c.status, c.body, "0.3.2", "linux-x86_64");
    // The result has two layers: an error, or a success that may be empty. Empty means there is
    // nothing newer, which is not a failure.
    std::string outcome = !read ? read.error() : !*read ? "none" : "offer " + (*read)->version;
    EXPECT_EQ(outcome, c.outcome) << c.name;
    if (read && *read) {
      EXPECT_EQ((*read)->url, "https://x/wirelet");
      EXPECT_EQ((*read)->signature, "sig");
    }
  }
}

TEST(UpdateManifest, ThisBuildsTargetIsOperatingSystemHyphenProcessor) {
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(host::updateTarget(), "linux-x86_64");
#endif
  // Holds on other systems too, where the exact name is not checked.
  EXPECT_NE(host::updateTarget().find('-'), std::string::npos);
}

}  // namespace
