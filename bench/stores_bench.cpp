// Local store latency with a 200-course list on disk (median and p99 of single operations), and
// how many tool calls the parser reads per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "curriculum/lessons.h"
#include "platform/sqlite_storage.h"
#include "tutor/tools.h"
#include "workspace/stores.h"

using namespace wirelet;

namespace {

// A store in a fresh temporary folder holding 200 courses shaped like a child's real ones.
struct CourseStore {
  // Registering the storage adapter has to come before the first upsert, because `stores` reaches
  // the disk through `ports`. Clearing the folder first keeps rows left under the same process id
  // out of the 200.
  CourseStore() {
    std::filesystem::remove_all(dir);
    storage = platform::SqliteStorage::open(dir / "wirelet.db");
    ports.setStorageAdapter(storage);
    const auto lessons = curriculum::lessonsForBoard(curriculum::boards()[0]);
    // Index 3 means the first board must offer at least four lessons.
    const auto& lesson = lessons[3];
    // Adding i to a twelve-digit base keeps the last group of the id at twelve digits: course 17
    // ends in 100000000017.
    for (int i = 0; i < 200; ++i)
      stores.upsertCourse(workspace::makeCourse(
          "00000000-0000-4000-8000-" + std::to_string(100000000000 + i), "Course " + std::to_string(i),
          "mega", lesson.circuitModel->record(), lesson.code.en, "2026-12-15T03:00:00.000Z"));
  }
  ~CourseStore() { std::filesystem::remove_all(dir); }

  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("wirelet-bench-" + std::to_string(::getpid()));
  std::shared_ptr<platform::SqliteStorage> storage;
  ports::PortRegistry ports;
  // Declared after `ports` because its initialiser uses that registry, and members are built in
  // declaration order.
  workspace::Stores stores{ports};
};

// Times each iteration on its own and reports the median and the 99th percentile.
template <typename Work>
void timeEach(benchmark::State& state, Work work) {
  std::vector<double> micros;
  // The clock is read right before and right after the work, so growing the vector is left out of
  // the samples, though not out of the framework's own time per iteration.
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    work();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  // With 500 samples this is index 250, the upper of the two middle values. At least one sample is
  // needed, which the fixed iteration counts below guarantee.
  state.counters["median_us"] = micros[micros.size() / 2];
  // 500 samples give index 495, leaving four slower ones above it; 20000 give index 19800.
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_ListCourses(benchmark::State& state) {
  CourseStore store;
  timeEach(state, [&] { benchmark::DoNotOptimize(store.stores.listCourses()); });
}
BENCHMARK(BM_ListCourses)->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_UpsertCourse(benchmark::State& state) {
  CourseStore store;
  auto course = store.stores.listCourses()[17];
  int n = 0;
  timeEach(state, [&] {
    // The counter makes each written text differ from the one before, so no iteration saves an
    // unchanged course.
    course.record["code"] = "// edit " + std::to_string(++n) + "\n" + course.code();
    store.stores.upsertCourse(course);
  });
}
BENCHMARK(BM_UpsertCourse)->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_ReadLang(benchmark::State& state) {
  CourseStore store;
  store.stores.saveLang(base::Lang::zh);
  timeEach(state, [&] { benchmark::DoNotOptimize(store.stores.loadLang()); });
}
BENCHMARK(BM_ReadLang)->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_ParseToolCall(benchmark::State& state) {
  // Parsed once, outside the timed loop, so only parseToolCall is measured. The arguments include
  // padded text and numbers given as text, and the last call has none at all.
  const std::vector<ports::ToolCall> calls = {
      {"loadLesson", tutor::Json::parse(R"({"lesson":" 3 "})")},
      {"setChildInfo", tutor::Json::parse(R"({"name":"  Mia ","age":"11"})")},
      {"setCode", tutor::Json::parse(R"({"source":"void setup() {}\nvoid loop() {}\n"})")},
      {"updateCircuit", tutor::Json::parse(R"({"parts":[{"id":"led1","kind":"led"}],"nets":[]})")},
      {"switchTab", tutor::Json::parse(R"({"tab":"code"})")},
      {"run", tutor::Json::object()},
  };
  std::size_t i = 0;
  // The index wraps at six, so the seventh iteration reads the first call again and the result is
  // an average over the whole mix.
  for (auto _ : state) benchmark::DoNotOptimize(tutor::parseToolCall(calls[i++ % calls.size()]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseToolCall);

}  // namespace

BENCHMARK_MAIN();
