#include "platform/glib_loop.h"

#include <glib.h>

#include <exception>
#include <iostream>

namespace wirelet::platform {

namespace {

// An exception must not unwind through GLib's C frames. A task that fails (a store that cannot be
// written, say) is abandoned as a whole, said on standard error, and the app goes on.
void runGuarded(const base::Task& task) {
  try {
    task();
  } catch (const std::exception& error) {
    std::cerr << "wirelet: an operation stopped: " << error.what() << std::endl;
  } catch (...) {
    std::cerr << "wirelet: an operation stopped" << std::endl;
  }
}

}  // namespace

struct GlibLoop::Timer {
  GlibLoop* loop;
  base::TimerId id;
  base::Task task;
};

GlibLoop::~GlibLoop() {
  for (const auto& [id, source] : sources_) g_source_remove(source);
}

void GlibLoop::post(base::Task task) {
  // g_idle_add_full is safe from any thread; it wakes the default context.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        runGuarded(*static_cast<base::Task*>(data));
        return G_SOURCE_REMOVE;
      },
      new base::Task(std::move(task)),
      [](gpointer data) { delete static_cast<base::Task*>(data); });
}

int GlibLoop::fire(void* data) {
  auto* timer = static_cast<Timer*>(data);
  timer->loop->sources_.erase(timer->id);
  runGuarded(timer->task);
  return G_SOURCE_REMOVE;
}

base::TimerId GlibLoop::after(std::chrono::milliseconds delay, base::Task task) {
  const base::TimerId id = nextId_++;
  const auto ms = delay.count() < 0 ? 0u : static_cast<guint>(delay.count());
  const guint source = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, &GlibLoop::fire,
                                          new Timer{this, id, std::move(task)},
                                          [](gpointer data) { delete static_cast<Timer*>(data); });
  sources_.emplace(id, source);
  return id;
}

void GlibLoop::cancel(base::TimerId id) {
  const auto it = sources_.find(id);
  if (it == sources_.end()) return;
  g_source_remove(it->second);
  sources_.erase(it);
}

std::chrono::milliseconds GlibLoop::now() const {
  return std::chrono::milliseconds{g_get_monotonic_time() / 1000};
}

void runUntilDone(const std::function<void(std::function<void()> done)>& start) {
  GMainLoop* main = g_main_loop_new(nullptr, FALSE);
  bool finished = false;
  start([main, &finished] {
    finished = true;
    g_main_loop_quit(main);
  });
  if (!finished) g_main_loop_run(main);
  g_main_loop_unref(main);
}

}  // namespace wirelet::platform
