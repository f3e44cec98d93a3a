/*
 * Runs the classroom server and the shell commands that fill its store. runServe opens the store,
 * makes the Rooms and starts the server, which calls Rooms::open for a new tab; that finds or
 * makes the child's ChildRoom and hands back the tab's handlers. Incoming text goes through those
 * handlers and the tab's SocketTransport to its command table, which acts on the one workspace the
 * child's tabs share, and view patches go back to the attached pages. The rooms share an HTTP
 * client and a build cache with its queue. On shutdown the server goes first and the work is saved
 * after it.
 */
#include "app/serve_cli.h"

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>

#include "app/bridge.h"
#include "app/lessons_cli.h"
#include "app/commands.h"
#include "app/server_toolchain.h"
#include "app/startup.h"
#include "app/transport.h"
#include "classroom/classroom_server.h"
#include "classroom/child_items.h"
#include "classroom/classroom_store.h"
#include "classroom/sql_db.h"
#include "device/avr_simulator.h"
#include "device/serial_link.h"
#include "device/simulator_link.h"
#include "platform/assets.h"
#include "platform/curl_http.h"
#include "platform/glib_loop.h"
#include "platform/native_toolchain.h"
#include "platform/sqlite_storage.h"
#include "ports/fallback_adapters.h"
#include "ports/kept_storage.h"
#include "relay/providers.h"
#include "workspace/progress_table.h"
#include "workspace/stores.h"
#include "workspace/monitor_flow.h"
#include "workspace/run_flow.h"
#include "workspace/tutor_turn.h"
#include "workspace/view_model.h"
#include "workspace/virtual_board_flow.h"
#include "workspace/workspace.h"

namespace wirelet::app {

namespace {

namespace fs = std::filesystem;

// The server's data: the folder given, else the XDG data folder's wirelet-server/.
fs::path serverData(const fs::path& given) {
  if (!given.empty()) return given;
  // A variable that is set but empty counts as not set; otherwise the data would land in a path
  // relative to the working directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0')
    return fs::path(xdg) / "wirelet-server";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return fs::path(home) / ".local" / "share" / "wirelet-server";
  // With neither variable set, the folder is made relative to wherever the server was started.
  return "wirelet-server";
}

// One tab's socket as the bridge's transport: the window's messages as JSON text frames.
class SocketTransport final : public Transport {
 public:
  explicit SocketTransport(std::shared_ptr<classroom::TabLink> link) : link_(std::move(link)) {}
  // Text that comes before serveBridge has registered its handler is dropped, because an empty
  // std::function would throw when called.
  void received(const std::string& message) {
    if (receive_) receive_(message);
  }
  void onMessage(Receive receive) override { receive_ = std::move(receive); }
  void sendPatch(const Json& patch) override { link_->send(toJsonText(Json{{"patch", patch}})); }
  // Answers one call from the page, matched by its id: call 7 succeeding goes out as
  // {"settle":{"id":7,"ok":true,"value":...}}, while patches use the key "patch", so the page can
  // tell the two apart.
  void settle(std::int64_t id, bool ok, const Json& value) override {
    link_->send(toJsonText(Json{{"settle", Json{{"id", id}, {"ok", ok}, {"value", value}}}}));
  }

 private:
  std::shared_ptr<classroom::TabLink> link_;
  Receive receive_;
};

// The AI the class's teacher chose, read at every turn, so a change counts from the next one.
using ClassAIReader = std::function<std::optional<ports::AIChoice>()>;

// Gathers the ports one child's workspace runs on. Storage and toolchain belong to that child, the
// HTTP client is shared between rooms, and the AI choice comes through a callback instead of a
// fixed value.
std::unique_ptr<ports::PortRegistry> childRegistry(base::EventLoop& loop, std::shared_ptr<ports::StoragePort> storage,
                                                   std::shared_ptr<ports::ToolchainPort> toolchain,
                                                   std::shared_ptr<ports::HttpClient> http, ClassAIReader ai) {
  auto registry = std::make_unique<ports::PortRegistry>();
  registry->setStorageAdapter(std::make_shared<ports::KeptStorage>(std::move(storage)));
  registry->setAIGateway(relayGateway(std::move(ai), loop, std::move(http)));
  registry->setToolchainAdapter(std::move(toolchain));
  registry->setUpdaterAdapter(std::make_shared<ports::FallbackUpdaterAdapter>(loop));
  return registry;
}

// Serial ports on the server are not the child's: only the virtual board's line opens.
ports::SerialOpener noSerialPorts() {
  return [](const std::string&, unsigned, ports::SerialEvents)
             -> std::expected<std::unique_ptr<ports::SerialLink>, std::string> {
    return std::unexpected(std::string("a board plugged into the server cannot be reached from a browser"));
  };
}

// A child's workspace with its flows, and the tabs that show it.
class ChildRoom {
 public:
  ChildRoom(base::EventLoop& loop, std::shared_ptr<ports::StoragePort> storage,
            std::shared_ptr<ports::ToolchainPort> toolchain, std::shared_ptr<ports::HttpClient> http, ClassAIReader ai)
      : loop_(loop),
        registry_(childRegistry(loop, std::move(storage), std::move(toolchain), std::move(http), std::move(ai))),
        workspace_(*registry_, loop),
        tutorTurns_(workspace_, *registry_),
        runFlow_(workspace_, *registry_, tutorTurns_),
        virtualBoard_(workspace_, device::simulatorStarter()),
        monitorFlow_(workspace_, *registry_, virtualBoard_.serialOpener(noSerialPorts())) {
    // The flows are given by position; the three nulls are flows a room does not have. They are
    // attached before start() so that the workspace has them from its first step.
    workspace::Flows flows{&tutorTurns_, &runFlow_, nullptr, nullptr, nullptr, &monitorFlow_, &virtualBoard_};
    flows.pageHands = true;
    workspace_.attach(flows);
    workspace_.start();
    // Starts the idle clock at once, so a room whose tabs never send anything is timed as well.
    heard();
  }
  // The timer goes first because its callback holds `this`. The save comes while the workspace is
  // still whole, as members are destroyed only after this body.
  ~ChildRoom() {
    loop_.cancel(idleTimer_);
    save();
  }

  std::vector<workspace::ProgressRow> progressRows() const { return workspace_.progressRows(); }

  // Reports a failure instead of passing it on: the destructor calls this, where an escaping
  // exception would end the process, and so does saveAll, where one child's failure must not keep
  // the others from being saved.
  void save() {
    try {
      workspace_.saveNow();
    } catch (const std::exception& error) {
      std::cerr << "wirelet serve: could not save a child's work: " << error.what() << "\n";
    }
  }

  std::size_t tabs() const { return tabs_.size(); }

  // A new tab of this child: its own transport, command table and view publisher.
  classroom::TabHandlers open(std::shared_ptr<classroom::TabLink> link, std::function<void()> gone) {
    const int id = nextTab_++;
    auto tab = std::make_unique<Tab>(std::move(link));
    // The callbacks below hold this reference. It stays good when the unique_ptr moves into tabs_,
    // since only the pointer moves and not the Tab.
    Tab& made = *tab;
    // Patches made before the page has attached are dropped here; the resend() on attaching makes
    // up for them.
    made.publisher = std::make_unique<workspace::ViewPublisher>(workspace_, [&made](const Json& patch) {
      if (made.attached) made.transport.sendPatch(patch);
    });
    CommandContext context{loop_, grants_, nullptr, false, {}};
    context.hostCommands = false;
    context.workspace = [this] { return &workspace_; };
    context.onPageAttached = [&made] {
      made.attached = true;
      made.publisher->resend();
    };
    made.commands = std::make_unique<CommandTable>(std::move(context));
    // The table is looked up through a callback at the time of need, and both the table and the
    // transport live in the same Tab.
    serveBridge(made.transport, [&made] { return made.commands.get(); });
    tabs_[id] = std::move(tab);
    // Both handlers find the tab by its id and not by reference, so text that arrives after the
    // tab was erased finds nothing and is ignored. The second one calls `gone` only when no other
    // tab of this child is left.
    return {[this, id](const std::string& text) {
              heard();
              if (const auto found = tabs_.find(id); found != tabs_.end()) found->second->transport.received(text);
            },
            [this, id, gone = std::move(gone)] {
              tabs_.erase(id);
              if (tabs_.empty()) gone();
            }};
  }

 private:
  // The transport is declared first and so destroyed last, after the command table and the
  // publisher that send through it.
  struct Tab {
    explicit Tab(std::shared_ptr<classroom::TabLink> link) : transport(std::move(link)) {}
    SocketTransport transport;
    std::unique_ptr<CommandTable> commands;
    std::unique_ptr<workspace::ViewPublisher> publisher;
    bool attached = false;
  };

  // A virtual board nobody has touched for ten minutes (a tab left open over the break) stops,
  // so the machine is free for the children who are there.
  static constexpr auto kIdleBoard = std::chrono::minutes(10);
  // Restarts the ten minutes at each message from any of the child's tabs: with messages at minute
  // 0 and minute 9, the board stops at minute 19. Once it has fired, the timer stays off until the
  // next message.
  void heard() {
    loop_.cancel(idleTimer_);
    idleTimer_ = loop_.after(kIdleBoard, [this] {
      // This timer is spent, so its id is forgotten before the next heard() or the destructor
      // would cancel it; 0 stands for no timer.
      idleTimer_ = 0;
      virtualBoard_.stop();
    });
  }

  base::EventLoop& loop_;
  base::TimerId idleTimer_ = 0;
  // The order of these members matters, as they are built downwards and destroyed upwards. The
  // workspace needs the registry, the flows need the workspace, and monitorFlow_ takes its opener
  // from virtualBoard_. The tabs come after all of them, so their publishers and commands are gone
  // before the workspace they point to.
  std::unique_ptr<ports::PortRegistry> registry_;
  workspace::Workspace workspace_;
  workspace::TutorTurnFlow tutorTurns_;
  workspace::ToolchainRunFlow runFlow_;
  workspace::VirtualBoardFlow virtualBoard_;
  workspace::SerialMonitorFlow monitorFlow_;
  host::SaveGrants grants_;  // stays empty: a browser's page writes no file on the server
  std::map<int, std::unique_ptr<Tab>> tabs_;
  int nextTab_ = 1;
};

// Every child with a tab open has a room; the last tab to close saves and closes it.
class Rooms {
 public:
  // Tabs one child may have open at once: enough for a laptop and a tablet, not a runaway script.
  static constexpr std::size_t kTabsPerChild = 6;

  // Where the work lives is settled here once: shared_ is null when each child has a file, and
  // storageOf, reachable and progress all go by that. The single build queue, as wide as the
  // machine has hardware threads, serves all children together, so the limit holds for the whole
  // server.
  Rooms(base::EventLoop& loop, fs::path data, classroom::ClassroomStore& store, bool sharedWork)
      : loop_(loop),
        store_(store),
        shared_(sharedWork ? store.database() : nullptr),
        data_(std::move(data)),
        http_(std::make_shared<platform::CurlHttpClient>(loop)),
        builds_(std::make_shared<SketchBuilds>(data_ / "builds",
                                               std::make_shared<BuildQueue>(std::thread::hardware_concurrency()))) {}

  // Finds or makes the child's room and adds a tab to it. A refused tab has its link closed with a
  // short reason and gets empty handlers.
  classroom::TabHandlers open(const classroom::Identity& child, std::shared_ptr<classroom::TabLink> link) {
    auto& room = rooms_[child.id];
    // With six tabs open the seventh is refused, and the six go on undisturbed.
    if (room && room->tabs() >= kTabsPerChild) {
      link->close("tabs");
      return {};
    }
    if (!room) {
      // With the work in a shared database, a child whose work cannot be read now is turned
      // away: a workspace opened empty would later be saved over it.
      if (!reachable()) {
        // The lookup above has already put an empty slot in the map. It must go again, because
        // saveAll and progress use the rooms they find without testing for null.
        rooms_.erase(child.id);
        link->close("unavailable");
        return {};
      }
      // The class code is copied into the reader because the room outlives `child`. The store is
      // held by reference, so it has to outlive the rooms.
      room = std::make_unique<ChildRoom>(loop_, storageOf(child.id), toolchainOf(child.id), http_,
                                         [&store = store_, code = child.classCode]() -> std::optional<ports::AIChoice> {
                                           const auto ai = store.classAI(code);
                                           if (!ai) return std::nullopt;
                                           return ports::AIChoice{ai->provider, ai->model, ai->key};
                                         });
    }
    const std::int64_t id = child.id;
    return room->open(std::move(link), [this, id] {
      // Closed after the tab's own call has returned, so nothing runs on in a room that is gone.
      loop_.post([this, id] {
        if (const auto found = rooms_.find(id); found != rooms_.end()) rooms_.erase(found);
      });
    });
  }

  void saveAll() {
    for (auto& [id, room] : rooms_) room->save();
  }

  // The lessons each child has done: from the open workspace, else from the child's store.
  std::vector<classroom::ProgressLine> progress(const std::vector<classroom::ProgressOf>& children) {
    // Gives one line for each lesson done, in the order of the children asked for; a child with
    // nothing done adds no line.
    std::vector<classroom::ProgressLine> lines;
    for (const classroom::ProgressOf& child : children) {
      std::vector<workspace::ProgressRow> rows;
      if (const auto open = rooms_.find(child.child); open != rooms_.end()) {
        open->second->save();
        rows = open->second->progressRows();
      } else if (shared_ || fs::exists(folderOf(child.child) / "wirelet.db")) {
        // Reached only when the child's file exists or the work is in the shared database, so a
        // child who never had a file is passed over without a store being opened.
        rows = storedProgress(storageOf(child.child));
      }
      for (workspace::ProgressRow& row : rows)
        lines.push_back({child.child, std::move(row.lessonId), std::move(row.title), std::move(row.at), std::move(row.board)});
    }
    return lines;
  }

 private:
  fs::path folderOf(std::int64_t child) const { return data_ / "children" / std::to_string(child); }

  // A child's work: in the shared database when there is one, else in the child's own file.
  std::shared_ptr<ports::StoragePort> storageOf(std::int64_t child) const {
    if (shared_) return std::make_shared<classroom::ChildItems>(shared_, child);
    return platform::SqliteStorage::open(folderOf(child) / "wirelet.db");
  }

  // Files need no test beforehand. For a shared database, "SELECT 1" reads no table and so asks
  // only whether the database answers; a failure is logged and turned into false.
  bool reachable() const {
    if (!shared_) return true;
    try {
      shared_->run("SELECT 1");
      return true;
    } catch (const classroom::SqlError& error) {
      std::cerr << "wirelet serve: " << error.what() << "\n";
      return false;
    }
  }

  // A closed workspace's lessons done, read from its store, titled in English.
  static std::vector<workspace::ProgressRow> storedProgress(std::shared_ptr<ports::StoragePort> storage) {
    // A registry with nothing but storage is enough here, so reading a closed child's lessons
    // starts no workspace, flow or timer.
    ports::PortRegistry registry;
    registry.setStorageAdapter(std::move(storage));
    std::vector<workspace::ProgressRow> rows;
    for (const workspace::LessonDone& done : workspace::Stores(registry).loadProgress()) {
      const curriculum::Board* board = curriculum::findBoard(done.boardId);
      // The ids stand in for names at first: a board that is no longer known shows its id, and a
      // lesson not found among the board's lessons keeps its id as the title.
      workspace::ProgressRow row{done.lessonId, done.lessonId, done.at, board ? board->name : done.boardId};
      if (board != nullptr)
        for (const curriculum::Lesson& lesson : curriculum::lessonsForBoard(*board))
          if (lesson.id == done.lessonId) row.title = lesson.title.en;
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Sketches are built in the child's own folder, while the compiled cores are shared by all
  // children. That sharing is why the queue lets only one build at a time make a given board's
  // core.
  std::shared_ptr<ports::ToolchainPort> toolchainOf(std::int64_t child) {
    return std::make_shared<ServerToolchain>(
        std::make_shared<platform::NativeToolchainAdapter>(
            loop_, host::ToolchainSetup{.folder = folderOf(child) / "sketch", .coreCache = data_ / "cores"},
            [](const std::string& board, const std::string& elf, const Json& circuit,
               const Json& check) -> std::expected<ports::GoalResult, std::string> {
              auto verdict = checkBuiltSketch(elf, board, circuit, check);
              // An error here means that the check gave no verdict; a goal that was not met is
              // still a result, with its reason in `why`.
              if (!verdict) return std::unexpected(verdict.error());
              return ports::GoalResult{verdict->met, verdict->why};
            }),
        builds_, folderOf(child));
  }

  base::EventLoop& loop_;
  classroom::ClassroomStore& store_;
  std::shared_ptr<classroom::SqlDb> shared_;  // the children's work, when it is in the shared database
  // Declared before builds_, whose folder is made from it. rooms_ stands last, so the rooms are
  // destroyed while the HTTP client and the builds still exist.
  fs::path data_;
  std::shared_ptr<ports::HttpClient> http_;
  std::shared_ptr<SketchBuilds> builds_;
  std::map<std::int64_t, std::unique_ptr<ChildRoom>> rooms_;
};

// The page as the server serves it: allowed to reach this server (sign-in, the bridge's socket)
// and nothing else. The window's copy reaches nothing.
std::string servedPage(std::string page, std::string_view host) {
  const std::string_view closed = "connect-src 'none'";
  // The host becomes part of the page's content policy, where a space, semicolon, quote or line
  // break would end the source or begin another directive. Such a host, or an empty one, is left
  // out and only 'self' remains.
  const bool plainHost = !host.empty() && host.find_first_of(" ;'\"\r\n") == std::string_view::npos;
  const std::string open = plainHost ? "connect-src 'self' ws://" + std::string(host) + " wss://" + std::string(host)
                                     : std::string("connect-src 'self'");
  if (const auto at = page.find(closed); at != std::string::npos) page.replace(at, closed.size(), open);
  return page;
}

// The classroom's store: SQLite in the data folder, or the PostgreSQL database named. The key AI
// keys are sealed with stays in the data folder either way; setting up teachers, classes and
// children in a shared database from the shell (`withKey` false) needs none.
std::expected<std::unique_ptr<classroom::ClassroomStore>, std::string> openStore(const fs::path& data,
                                                                                const std::string& database,
                                                                                bool withKey = true) {
  // With SQLite the key's path is passed on whatever `withKey` says; the flag counts only for a
  // named database.
  if (database.empty()) return classroom::ClassroomStore::open(data / "classroom.db", data / "secret.key");
  std::error_code error;
  if (withKey) fs::create_directories(data, error);
  auto db = classroom::openPostgres(database);
  if (!db) return std::unexpected(db.error());
  return classroom::ClassroomStore::open(std::move(*db), withKey ? data / "secret.key" : fs::path(), "the database");
}

// Keeps the source installed. Removing it would give the signal its default action back, and a
// second Ctrl+C during the last save would then end the process.
gboolean quitLoop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

// Splits at the last colon, so an IPv6 address keeps its own: "[::1]:8080" becomes "::1" and 8080.
// ":8080" is refused for having no address. Port 0 passes, which lets the system choose a free
// port.
std::expected<std::pair<std::string, unsigned short>, std::string> readListen(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::unexpected("--listen needs ADDRESS:PORT, not " + text);
  char* end = nullptr;
  const long port = std::strtol(text.c_str() + colon + 1, &end, 10);
  // strtol accepts an empty text as 0, so "localhost:" needs the length test at the end; the test
  // on `end` refuses leftovers as in "80x".
  if (*end != '\0' || port < 0 || port > 65535 || colon + 1 == text.size())
    return std::unexpected("--listen: \"" + text.substr(colon + 1) + "\" is not a port");
  std::string address = text.substr(0, colon);
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
  return std::pair{address, static_cast<unsigned short>(port)};
}

}  // namespace

std::expected<ServeOptions, std::string> readServeArgs(std::span<const std::string> args) {
  ServeOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // A flag given last, without its value, matches no branch below and is reported as an unknown
    // argument. A flag given twice keeps its last value.
    const bool hasValue = i + 1 < args.size();
    if (word == "--listen" && hasValue) {
      auto listen = readListen(args[++i]);
      if (!listen) return std::unexpected(listen.error());
      options.address = listen->first;
      options.port = listen->second;
    } else if (word == "--data" && hasValue && !args[i + 1].empty()) {
      options.data = args[++i];
    } else if (word == "--database" && hasValue) {
      if (!classroom::isPostgresUrl(args[i + 1])) return std::unexpected(std::string("--database takes a postgresql:// address"));
      options.database = args[++i];
    } else {
      return std::unexpected("unknown argument '" + word + "'");
    }
  }
  return options;
}

int runServe(const ServeOptions& options, std::ostream& out, std::ostream& err) {
  // A peer or a log reader that has gone is an error to handle where it happens, not a reason to
  // stop serving the whole class.
  std::signal(SIGPIPE, SIG_IGN);
  const fs::path data = serverData(options.data);
  auto store = openStore(data, options.database);
  if (!store) {
    err << "wirelet serve: " << store.error() << "\n";
    return 1;
  }
  platform::GlibLoop loop;
  // A child waiting for their build comes before a board already running.
  device::BoardThread::setNiceness(10);
  // Declared after the store and the loop, which it refers to, and so destroyed before them on
  // every way out of this function.
  Rooms rooms(loop, data, **store, !options.database.empty());
  std::vector<std::pair<std::string, std::string>> providers;
  for (const relay::ProviderInfo& provider : relay::providers())
    providers.emplace_back(std::string(provider.id), std::string(provider.label));
  auto server = classroom::ClassroomServer::start(
      {.address = options.address, .port = options.port}, **store, loop,
      {.pageFile = [](std::string_view path, std::string_view host) -> std::optional<classroom::PageFile> {
         auto asset = platform::loadAsset(path);
         if (!asset) return std::nullopt;
         // Only the main page is changed, and on each request, since its policy depends on the
         // host the browser used; other assets go out as they are.
         if (path == "/index.html") asset->bytes = servedPage(std::move(asset->bytes), host);
         return classroom::PageFile{std::move(asset->mime), std::move(asset->bytes)};
       },
       .openTab = [&rooms](const classroom::Identity& child, std::shared_ptr<classroom::TabLink> tab) {
         return rooms.open(child, std::move(tab));
       },
       .progress = [&rooms](std::vector<classroom::ProgressOf> children,
                            std::function<void(std::vector<classroom::ProgressLine>)> done) {
         // Answers before returning, on the caller's thread, so the rooms are not touched from
         // anywhere else by this call.
         done(rooms.progress(children));
       },
       .providers = providers});
  if (!server) {
    err << "wirelet serve: " << server.error() << "\n";
    return 1;
  }
  const bool v6 = options.address.find(':') != std::string::npos;
  out << "Wirelet serves the classroom at http://" << (v6 ? "[" : "") << options.address << (v6 ? "]" : "")
      << ":" << (*server)->port() << "/ (data in " << data.string()
      << (options.database.empty() ? "" : "; teachers, classes and work in PostgreSQL") << ")" << std::endl;
  GMainLoop* main = g_main_loop_new(nullptr, FALSE);
  // GLib runs these callbacks from the main loop and not inside a signal handler, so a stop
  // request takes effect between events.
  g_unix_signal_add(SIGTERM, quitLoop, main);
  g_unix_signal_add(SIGINT, quitLoop, main);
  g_main_loop_run(main);
  g_main_loop_unref(main);
  server->reset();  // no more tabs; then every child's work is saved
  rooms.saveAll();
  out << "Wirelet stopped serving; every child's work is saved." << std::endl;
  return 0;
}

std::expected<ClassroomArgs, std::string> readClassroomArgs(std::span<const std::string> args) {
  ClassroomArgs read;
  if (args.empty() || (args[0] != "teacher" && args[0] != "class" && args[0] != "child"))
    return std::unexpected(std::string("classroom needs teacher, class or child"));
  read.what = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Unlike in readServeArgs, an empty value is refused for every flag here, and the flag is then
    // reported as unknown.
    const bool hasValue = i + 1 < args.size() && !args[i + 1].empty();
    if (word == "--data" && hasValue) {
      read.data = args[++i];
    } else if (word == "--database" && hasValue) {
      if (!classroom::isPostgresUrl(args[i + 1])) return std::unexpected(std::string("--database takes a postgresql:// address"));
      read.database = args[++i];
    } else if (word == "--teacher" && hasValue && read.what == "class") {
      read.teacher = args[++i];
    } else if (word.starts_with("--")) {
      return std::unexpected("unknown argument '" + word + "'");
    } else {
      read.words.push_back(word);
    }
  }
  // The count must match exactly, so a name with a space has to be quoted: child CODE Ann Lee
  // gives three words and is refused, child CODE "Ann Lee" gives two.
  const std::size_t wanted = read.what == "child" ? 2 : 1;
  if (read.words.size() != wanted)
    return std::unexpected(read.what == "teacher" ? "classroom teacher needs EMAIL"
                           : read.what == "class" ? "classroom class needs NAME"
                                                  : "classroom child needs CODE NAME");
  if (read.what == "class" && read.teacher.empty())
    return std::unexpected(std::string("classroom class needs --teacher EMAIL"));
  return read;
}

// Relies on readClassroomArgs having checked the arguments: the words are indexed without a test,
// and whatever is neither teacher nor class is taken as a child.
int runClassroom(const ClassroomArgs& args, std::istream& in, std::ostream& out, std::ostream& err) {
  auto store = openStore(serverData(args.data), args.database, false);
  if (!store) {
    err << "wirelet classroom: " << store.error() << "\n";
    return 1;
  }
  // Called only for a teacher or a child, so adding a class never waits for input. A trailing
  // carriage return is dropped, or it would become part of the password; when the input has ended,
  // the secret is empty and the store gets it like that.
  const auto secret = [&in] {
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  };
  if (args.what == "teacher") {
    auto added = (*store)->addTeacher(args.words[0], secret());
    if (!added) {
      err << "wirelet classroom: " << added.error() << "\n";
      return 1;
    }
    out << "Teacher " << args.words[0] << " can sign in now.\n";
    return 0;
  }
  if (args.what == "class") {
    auto code = (*store)->addClass(args.words[0], args.teacher);
    if (!code) {
      err << "wirelet classroom: " << code.error() << "\n";
      return 1;
    }
    // The code is printed alone on its line, so a script can take the output as it is.
    out << *code << "\n";
    return 0;
  }
  auto added = (*store)->addChild(args.words[0], args.words[1], secret());
  if (!added) {
    err << "wirelet classroom: " << added.error() << "\n";
    return 1;
  }
  out << args.words[1] << " can sign in with the class code and their PIN.\n";
  return 0;
}

}  // namespace wirelet::app
