// The real window and web view (run under Xvfb).
#include "platform/app_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "app/bridge.h"

using wirelet::app::Json;
using wirelet::platform::AppWindow;

namespace {

bool spinUntil(const std::function<bool()>& done, int seconds = 20) {
  const gint64 giveUp = g_get_monotonic_time() + gint64{seconds} * 1'000'000;
  while (!done() && g_get_monotonic_time() < giveUp) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return done();
}

// Lets the window and the web process work for a while.
void pump(int seconds) {
  spinUntil([] { return false; }, seconds);
}

// A window whose bridge answers list_ports with [] and records every call.
struct Harness {
  std::vector<wirelet::app::BridgeMessage> calls;
  std::unique_ptr<AppWindow> window;

  Harness() {
    window = AppWindow::create({.onBridgeMessage = [this](const std::string& text) {
      auto call = wirelet::app::parseBridgeMessage(text);
      ASSERT_TRUE(call.has_value()) << text;
      calls.push_back(*call);
      window->evaluate(wirelet::app::settleScript(
          call->id, true, call->cmd == "list_ports" ? Json::array() : Json()));
    }});
  }
  bool saw(const std::string& cmd) const {
    for (const auto& c : calls)
      if (c.cmd == cmd) return true;
    return false;
  }
  GtkWindow* gtk() const { return GTK_WINDOW(window->nativeWindow()); }
  std::string uri() const {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(gtk()));
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_STRING);
    g_object_get_property(G_OBJECT(child), "uri", &value);
    std::string result = g_value_get_string(&value) ? g_value_get_string(&value) : "";
    g_value_unset(&value);
    return result;
  }
};

class Window : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
  }
};

}  // namespace

TEST_F(Window, OpensAsMainWithItsTitleAndSize) {
  Harness h;
  ASSERT_TRUE(spinUntil([&] { return h.saw("ui.ready"); }))
      << "the page never reported that it had drawn";
  EXPECT_STREQ(gtk_window_get_title(h.gtk()), "Wirelet · Tovin");
  EXPECT_STREQ(gtk_window_get_role(h.gtk()), "main");
  int w = 0, hgt = 0;
  gtk_window_get_size(h.gtk(), &w, &hgt);
  EXPECT_EQ(w, 1200);
  EXPECT_EQ(hgt, 780);
  EXPECT_EQ(h.uri(), "wirelet://app/index.html");
  // The page's first act is to ask the host for the ports, with id 1 and no arguments.
  ASSERT_FALSE(h.calls.empty());
  EXPECT_EQ(h.calls[0].id, 1);
  EXPECT_EQ(h.calls[0].cmd, "list_ports");
}

TEST_F(Window, CannotBeMadeSmallerThan900By600) {
  Harness h;
  ASSERT_TRUE(spinUntil([&] { return h.saw("ui.ready"); }));
  gtk_window_resize(h.gtk(), 500, 300);
  pump(1);
  int w = 0, hgt = 0;
  gtk_window_get_size(h.gtk(), &w, &hgt);
  EXPECT_GE(w, 900);
  EXPECT_GE(hgt, 600);
}

TEST_F(Window, RefusesToNavigateAwayFromTheApp) {
  Harness h;
  ASSERT_TRUE(spinUntil([&] { return h.saw("ui.ready"); }));
  for (const char* target :
       {"file:///etc/hostname", "data:text/html,<p>hi</p>", "wirelet://other/index.html"}) {
    h.window->evaluate(std::string("location.href = ") + Json(target).dump() + ";");
    pump(1);
    EXPECT_EQ(h.uri(), "wirelet://app/index.html") << target;
  }
}
