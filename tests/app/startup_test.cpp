/*
 * Checks the message shown at startup for each state of the saved-data store, in English and
 * Chinese.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

using namespace wirelet;
using State = platform::StoreHealth::State;

namespace {

// A healthy store gives no notice, so the result is empty. The other states must give one, and the
// fixed parts are checked rather than the full wording: the recovered notice ends with the path of
// the moved file, and the read-only notice ends with the detail text.
TEST(StoreNotice, TellsTheChildOnlyWhenWorkIsAtRisk) {
  const platform::StoreHealth ok{};
  const platform::StoreHealth recovered{State::recovered, "not a database",
                                        "/data/wirelet.db.damaged-20261215T040000Z"};
  const platform::StoreHealth unavailable{State::unavailable, "read-only folder", {}};

  EXPECT_FALSE(app::storeNotice(base::Lang::en, ok));
  EXPECT_FALSE(app::storeNotice(base::Lang::zh, ok));
  for (const auto lang : {base::Lang::en, base::Lang::zh}) {
    const auto moved = app::storeNotice(lang, recovered);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->starts_with("⚠️ "));
    EXPECT_TRUE(moved->ends_with("/data/wirelet.db.damaged-20261215T040000Z")) << *moved;
    const auto lost = app::storeNotice(lang, unavailable);
    ASSERT_TRUE(lost);
    // Moved work and work that cannot be kept are different news, so the two notices must not
    // share a text.
    EXPECT_NE(*lost, *moved);
  }
  EXPECT_NE(app::storeNotice(base::Lang::zh, unavailable)->find("保存"), std::string::npos);
  EXPECT_NE(app::storeNotice(base::Lang::en, unavailable)->find("gone when the app closes"),
            std::string::npos);
  // A folder that cannot be written: what was saved is still there; new work is not saved.
  const platform::StoreHealth readOnly{State::readOnly, "/data/wirelet.db: the file cannot be written", {}};
  for (const auto lang : {base::Lang::en, base::Lang::zh})
    EXPECT_TRUE(app::storeNotice(lang, readOnly)->ends_with("/data/wirelet.db: the file cannot be written"));
  EXPECT_NE(app::storeNotice(base::Lang::en, readOnly)->find("can't save anything new"), std::string::npos);
}

}  // namespace
