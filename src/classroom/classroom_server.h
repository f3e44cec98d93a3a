#pragma once

// `wirelet serve`'s network side: the page's files over HTTP, sign-in and sign-out at
// /api/session, and one WebSocket per tab at /bridge carrying the window's bridge messages as
// text frames. Networking runs on a thread of its own; everything a tab says reaches the app on
// its event loop's thread, and only for a signed-in child on a page from this server.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/event_loop.h"
#include "classroom/classroom_store.h"

namespace wirelet::classroom {

// A tab's socket as the app holds it. Both members may be called from any thread; after the tab
// has gone they do nothing.
class TabLink {
 public:
  virtual ~TabLink() = default;
  virtual void send(std::string text) = 0;
  // Closes the tab's socket; with `why` (a word the page turns into a message for the child:
  // "full", "tabs", "unavailable") as a refusal to try again later (close code 1013).
  virtual void close(std::string why = {}) = 0;
};

// What the app does with a tab's frames; called on the loop's thread, never after `closed`.
struct TabHandlers {
  std::function<void(const std::string& text)> received;
  std::function<void()> closed;
};

struct PageFile {
  std::string mime;
  std::string bytes;
};

struct ServerOptions {
  std::string address = "127.0.0.1";
  unsigned short port = 8080;  // 0: any free port (tests)
  std::size_t maxTabs = 400;
  std::size_t maxFrame = 1 << 20;  // bytes in one message from a page
};

// A child whose lessons done the teacher's page lists.
struct ProgressOf {
  std::int64_t child = 0;
  std::string name;
  std::string classCode;
};

// One lesson a child has done.
struct ProgressLine {
  std::int64_t child = 0;
  std::string lessonId, title, at, board;
};

struct ServerHooks {
  // The page's file at `path` ("/index.html") for a browser that asked `host` ("school:8080");
  // none when there is none.
  std::function<std::optional<PageFile>(std::string_view path, std::string_view host)> pageFile;
  // A signed-in child's tab has opened: what to do with what it says. On the loop's thread.
  std::function<TabHandlers(const Identity& child, std::shared_ptr<TabLink> tab)> openTab;
  // The lessons these children have done, handed to `done`. On the loop's thread.
  std::function<void(std::vector<ProgressOf> children, std::function<void(std::vector<ProgressLine>)> done)>
      progress = {};
  // The AIs a teacher may choose for a class: id and label.
  std::vector<std::pair<std::string, std::string>> providers = {};
};

class ClassroomServer {
 public:
  // Listens at once; the error says why the address cannot be had.
  static std::expected<std::unique_ptr<ClassroomServer>, std::string> start(
      ServerOptions options, ClassroomStore& store, base::EventLoop& loop, ServerHooks hooks);
  // Closes every connection and joins the server's threads.
  ~ClassroomServer();
  ClassroomServer(const ClassroomServer&) = delete;
  ClassroomServer& operator=(const ClassroomServer&) = delete;

  // The port it listens on.
  unsigned short port() const;

  struct Impl;

 private:
  explicit ClassroomServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace wirelet::classroom
