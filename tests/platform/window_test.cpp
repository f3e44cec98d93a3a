// The real window and web view (run under Xvfb).
#include "platform/app_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge.h"
#include "app/window_transport.h"
#include "base/manual_loop.h"
#include "support/workspace_fixture.h"
#include "workspace/view_model.h"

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

// A window whose bridge records every call, answers each with null, and sends the view model of
// a workspace over an in-memory store when the page attaches.
struct Harness {
  std::vector<wirelet::app::BridgeMessage> calls;
  std::unique_ptr<AppWindow> window;
  wirelet::base::ManualLoop loop;
  wirelet::ports::PortRegistry registry;
  std::unique_ptr<wirelet::workspace::Workspace> workspace;
  std::unique_ptr<wirelet::workspace::ViewPublisher> publisher;

  Harness() {
    registry.setStorageAdapter(std::make_shared<wirelet::testing::MemoryStorage>());
    registry.setCredentialStore(std::make_shared<wirelet::testing::MemoryCredentials>());
    registry.setToolchainAdapter(std::make_shared<wirelet::testing::SwitchableToolchain>());
    registry.setUpdaterAdapter(std::make_shared<wirelet::testing::SwitchableUpdater>());
    workspace = std::make_unique<wirelet::workspace::Workspace>(registry, loop);
    window = AppWindow::create({.onBridgeMessage = [this](const std::string& text) {
      auto call = wirelet::app::parseBridgeMessage(text);
      ASSERT_TRUE(call.has_value()) << text;
      calls.push_back(*call);
      if (call->cmd == "ui.attach") publisher->resend();
      window->evaluate(wirelet::app::settleScript(call->id, true, Json()));
    }});
    publisher = std::make_unique<wirelet::workspace::ViewPublisher>(
        *workspace,
        [this](const Json& patch) { window->evaluate(wirelet::app::patchScript(patch)); });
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
  // The page's first act is to attach, with id 1 and no arguments; it reports having drawn the
  // view model it was sent.
  ASSERT_FALSE(h.calls.empty());
  EXPECT_EQ(h.calls[0].id, 1);
  EXPECT_EQ(h.calls[0].cmd, "ui.attach");
  EXPECT_EQ(h.calls[0].args, Json::object());
  const auto ready = std::find_if(h.calls.begin(), h.calls.end(),
                                  [](const auto& c) { return c.cmd == "ui.ready"; });
  EXPECT_EQ(ready->args["messages"], 2);
}

// Small enough for a 1024×600 screen with a panel, never so small that the page breaks.
TEST_F(Window, CannotBeMadeSmallerThan800By520) {
  Harness h;
  ASSERT_TRUE(spinUntil([&] { return h.saw("ui.ready"); }));
  gtk_window_resize(h.gtk(), 500, 300);
  pump(1);
  int w = 0, hgt = 0;
  gtk_window_get_size(h.gtk(), &w, &hgt);
  EXPECT_GE(w, 800);
  EXPECT_GE(hgt, 520);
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
