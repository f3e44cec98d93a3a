#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace wirelet::platform {

// The app's own page: the only origin that may use the bridge or be navigated to.
inline constexpr const char* kAppScheme = "wirelet";
inline constexpr const char* kAppOrigin = "wirelet://app";
inline constexpr const char* kAppStartUrl = "wirelet://app/index.html";

struct WindowOptions {
  // Lets a WebDriver that started this process drive the window's page. The driver talks to the
  // process through the inspector server that it names in WEBKIT_INSPECTOR_SERVER (loopback);
  // without that variable nothing listens.
  bool automation = false;
  // A bridge message from the app's own page (raw JSON text).
  std::function<void(const std::string& message)> onBridgeMessage;
};

// The one window: a GTK window "main" holding the web view that shows the embedded page.
// Requires gtk_init; lives on the UI thread.
class AppWindow {
 public:
  static std::unique_ptr<AppWindow> create(WindowOptions options);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  // Runs script in the page (the bridge's answers and view-model patches).
  void evaluate(const std::string& script);

  // Writes a PNG of what the page shows now.
  void snapshot(const std::string& pngPath,
                std::function<void(std::expected<void, std::string>)> done);

  // The GtkWindow*, for dialogs that need a parent.
  void* nativeWindow() const;

 private:
  struct Impl;
  explicit AppWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// True for the app's own pages.
bool isAppUrl(const std::string& url);

// Where a click or script may take the web view: stay on the app, hand the link to the system
// browser (http, https, mailto), or nowhere.
enum class NavigationVerdict { Allow, OpenExternally, Refuse };
NavigationVerdict judgeNavigation(const std::string& url);

}  // namespace wirelet::platform
