/*
 * Shows the app's page in a GTK window through WebKit and connects it to the host. serveAsset
 * answers the page's requests from the embedded files, script messages on "bridge" go to the
 * host's callback, and evaluate sends script the other way. judgeNavigation decides where links
 * lead. The signal handlers share one Impl through a raw pointer, and its window field becomes
 * null when the window is destroyed, which is how the destructor and evaluate know to do nothing.
 */
#include "platform/app_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/assets.h"

namespace wirelet::platform {

namespace {

constexpr int kWidth = 1200, kHeight = 780, kMinWidth = 800, kMinHeight = 520;
constexpr const char* kTitle = "Wirelet · Tovin";

bool startsWith(const std::string& s, std::string_view prefix) {
  return s.rfind(prefix, 0) == 0;
}

// Gives an empty string when there is no colon. Schemes are case-insensitive, so "HTTPS:" must
// compare equal to "https:".
std::string lowerScheme(const std::string& url) {
  const auto colon = url.find(':');
  std::string scheme = url.substr(0, colon == std::string::npos ? 0 : colon);
  for (char& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  return scheme;
}

// Every path through here must finish the request, either with an error or with a response, or the
// page would wait for it.
void serveAsset(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // The path leaves out the host part, so the whole address is checked too: another host under the
  // same scheme could carry an identical path.
  auto asset = isAppUrl(uri) && path != nullptr ? loadAsset(path) : std::nullopt;
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page: %s", uri.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Taken before the bytes are moved out of the asset.
  const auto size = static_cast<gssize>(asset->bytes.size());
  // The response is read after this function returns, so the bytes move to a heap string that
  // GBytes deletes when its last reference goes.
  auto* held = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only the references made here; the request keeps what it still needs.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

bool isAppUrl(const std::string& url) {
  return startsWith(url, std::string(kAppOrigin) + "/");
}

NavigationVerdict judgeNavigation(const std::string& url) {
  // The window only ever shows the app's own page: another file of the app (a relative link in a
  // reply, "app.js") would replace the page with no way back.
  const std::string page = kAppStartUrl;
  // Only the start page itself and its fragments stay in the view. The same page with a query
  // matches neither test, and its scheme is not one handed to the system, so it is refused.
  if (url == page || startsWith(url, page + "#")) return NavigationVerdict::Allow;
  const std::string scheme = lowerScheme(url);
  if (scheme == "http" || scheme == "https" || scheme == "mailto")
    return NavigationVerdict::OpenExternally;
  return NavigationVerdict::Refuse;
}

// Allocated on its own so that its address stays the same when ownership passes to the AppWindow;
// the signal handlers hold that address.
struct AppWindow::Impl {
  WindowOptions options;
  // Null before creation and again after the window is destroyed.
  GtkWidget* window = nullptr;
  // Owned by the window once added to it, so usable only while window is not null.
  WebKitWebView* view = nullptr;
};

AppWindow::AppWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AppWindow::~AppWindow() {
  // The user has already closed the window, and GTK has destroyed it.
  if (impl_->window == nullptr) return;
  // Closing from code is not the user closing the window: no quit request.
  g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
  gtk_widget_destroy(impl_->window);
}

std::unique_ptr<AppWindow> AppWindow::create(WindowOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  // Stays valid after impl is moved at the end, since the move passes on the pointer and not the
  // object.
  Impl* self = impl.get();

  // All state lives in the host and the page comes from memory, so the web view needs no disk:
  // an ephemeral context keeps no cookies, caches or web storage.
  static WebKitWebContext* context = [] {
    // Drawn without GPU compositing, the page's frames reach the window as well through shared
    // memory as through DMA-BUF, and the processes stay some 5 MiB smaller (unless the user chose).
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    WebKitWebContext* ephemeral = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(ephemeral, kAppScheme, serveAsset, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(ephemeral), kAppScheme);
    return ephemeral;
  }();

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so no message can arrive unheard. The signal's
  // detail must match the registered name, which the page uses as
  // window.webkit.messageHandlers.bridge.
  g_signal_connect(
      content, "script-message-received::bridge",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* owner = static_cast<Impl*>(data);
        // Only the app's own page may speak to the host.
        const char* at = webkit_web_view_get_uri(owner->view);
        if (at == nullptr || !isAppUrl(at)) return;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // Messages are JSON text, so anything that is not a string is dropped.
        if (!jsc_value_is_string(value)) return;
        gchar* text = jsc_value_to_string(value);
        // Copied because the text from JavaScriptCore must be released with g_free.
        std::string message(text);
        g_free(text);
        if (owner->options.onBridgeMessage) owner->options.onBridgeMessage(message);
      }),
      self);
  webkit_user_content_manager_register_script_message_handler(content, "bridge");

  if (self->options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    // The view does not exist yet at this point. The handlers receive the Impl and read its view
    // only when a session asks for one.
    g_signal_connect(
        context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, "wirelet");
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          // The driver's browsing context is the window's own view: there is only one.
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer owner) {
                             return static_cast<Impl*>(owner)->view;
                           }),
                           data);
        }),
        self);
  }
  // The context, content manager and automation flag can only be set while the view is being
  // constructed, hence g_object_new with properties.
  self->view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
      "is-controlled-by-automation", self->options.automation ? TRUE : FALSE, nullptr));
  // The view holds its own reference.
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(self->view);
  // The variable only has to be set; its value does not matter, and the same test brings back the
  // context menu below.
  webkit_settings_set_enable_developer_extras(settings, g_getenv("WIRELET_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The page is a light app UI: drawing it without GPU compositing starts faster and keeps the web
  // process some 75 MiB smaller, with no visible difference.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // Returning TRUE tells WebKit that the decision has been made here; FALSE leaves it to WebKit,
  // as for response policies.
  g_signal_connect(self->view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) -> gboolean {
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                         type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
                       return FALSE;
                     WebKitNavigationAction* action =
                         webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const std::string uri =
                         webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     const auto verdict = judgeNavigation(uri);
                     // A new-window request is never allowed, not even for the app's own page. It
                     // falls through to be ignored, after an http, https or mailto link has been
                     // handed to the system.
                     if (verdict == NavigationVerdict::Allow &&
                         type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                       webkit_policy_decision_use(decision);
                       return TRUE;
                     }
                     if (verdict == NavigationVerdict::OpenExternally)
                       g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);
  // No reload/back/inspect menu: the page is an app, not a document.
  g_signal_connect(
      self->view, "context-menu",
      G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                     gpointer) -> gboolean { return g_getenv("WIRELET_DEVTOOLS") == nullptr; }),
      nullptr);

  // The window comes after the view is fully set up, and the page is loaded last, so its first
  // navigation and messages already meet the handlers.
  self->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(self->window, "main");
  gtk_window_set_role(GTK_WINDOW(self->window), "main");
  gtk_window_set_title(GTK_WINDOW(self->window), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(self->window), kWidth, kHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(self->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  // The window takes over the view's floating reference and destroys the view along with itself.
  gtk_container_add(GTK_CONTAINER(self->window), GTK_WIDGET(self->view));
  // Runs when the user closes the window and ends the GTK main loop. Clearing the field first
  // keeps later calls from touching destroyed widgets.
  g_signal_connect(self->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<Impl*>(data)->window = nullptr;
                     gtk_main_quit();
                   }),
                   self);

  webkit_web_view_load_uri(self->view, kAppStartUrl);
  gtk_widget_show_all(self->window);
  // make_unique cannot reach the private constructor.
  return std::unique_ptr<AppWindow>(new AppWindow(std::move(impl)));
}

void AppWindow::evaluate(const std::string& script) {
  if (impl_->window == nullptr) return;
  // Passed without a callback, so the script's result and any error it throws are not reported
  // back.
  webkit_web_view_evaluate_javascript(impl_->view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// Returns at once; done is called later from the main loop, exactly once, with success or the
// reason for failure.
void AppWindow::snapshot(const std::string& pngPath,
                         std::function<void(std::expected<void, std::string>)> done) {
  // Carries the path and callback past the end of this call, as the caller's string may be gone by
  // then.
  struct Request {
    std::string path;
    std::function<void(std::expected<void, std::string>)> done;
  };
  webkit_web_view_get_snapshot(
      impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back ownership, so the request is freed on each way out.
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (surface == nullptr) {
          std::string message = error != nullptr ? error->message : "snapshot failed";
          if (error != nullptr) g_error_free(error);
          return request->done(std::unexpected(message));
        }
        const cairo_status_t status = cairo_surface_write_to_png(surface, request->path.c_str());
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS)
          return request->done(std::unexpected(std::string(cairo_status_to_string(status))));
        request->done({});
      },
      new Request{pngPath, std::move(done)});
}

// Null once the window has been destroyed.
void* AppWindow::nativeWindow() const {
  return impl_->window;
}

}  // namespace wirelet::platform
