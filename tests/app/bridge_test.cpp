/*
 * Checks both directions of the bridge to the page: text parsed into a call with id, command and
 * arguments, and the script that settles that call by its id. Answer sits between them and passes
 * on one outcome, shared by all its copies.
 */
#include "app/bridge.h"
#include "app/window_transport.h"

#include <gtest/gtest.h>

using namespace wirelet::app;

TEST(BridgeMessages, ParseTheCallEnvelope) {
  auto call = parseBridgeMessage(R"({"id":7,"cmd":"run_sketch","args":{"code":"x"}})");
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->id, 7);
  EXPECT_EQ(call->cmd, "run_sketch");
  EXPECT_EQ(call->args, Json({{"code", "x"}}));

  auto noArgs = parseBridgeMessage(R"({"id":1,"cmd":"list_ports"})");
  ASSERT_TRUE(noArgs.has_value());
  EXPECT_EQ(noArgs->args, Json::object());

  // An id has to be a JSON integer, so "1" and 1.5 are refused like a missing one, and a call
  // without cmd isn't accepted either.
  for (const char* bad : {"", "[]", "{", R"({"cmd":"x"})", R"({"id":"1","cmd":"x"})", R"({"id":1})",
                          R"({"id":1.5,"cmd":"x"})"})
    EXPECT_FALSE(parseBridgeMessage(bad).has_value()) << bad;
}

TEST(BridgeMessages, SettleScriptCarriesValuesAndPlainStringRejections) {
  EXPECT_EQ(settleScript(3, true, Json::array()), "window.__wirelet.settle(3,true,[]);");
  EXPECT_EQ(settleScript(4, true, nullptr), "window.__wirelet.settle(4,true,null);");
  EXPECT_EQ(settleScript(5, false, Json("写入代码失败: \"x\"</script>")),
            "window.__wirelet.settle(5,false,\"写入代码失败: \\\"x\\\"</script>\");");
  // Bytes that are not UTF-8 cannot break the script.
  EXPECT_EQ(settleScript(6, true, Json(std::string("a\xFF"))),
            "window.__wirelet.settle(6,true,\"a\xEF\xBF\xBD\");");
}

TEST(BridgeMessages, AnAnswerSettlesOnceWhateverCopyAnswersAgain) {
  std::vector<std::pair<bool, Json>> sent;
  Answer answer([&](bool ok, Json value) { sent.emplace_back(ok, std::move(value)); });
  // The copy shares its settled state with the original, so the first reject wins and the two
  // later answers are dropped.
  Answer copy = answer;
  copy.reject("first");
  answer.resolve(1);
  copy.reject("third");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (std::pair<bool, Json>{false, "first"}));
}
