// Completion in the SQL editor over a schema of 2,000, 10,000 and 20,000 tables: the main
// thread's CPU for one keystroke, as the editor asks for the popup's items. "prepared"
// reads the names the editor prepares once per schema change; its peer, "per keystroke",
// prepares them again at every keystroke, the whole list read each time. Each run types
// the same keystrokes: a table after FROM ("SELECT * FROM t" on to "t_001"), the columns
// of one table after its alias and a word of the general list. The rounds interleave
// every series; ORVEL_BENCH_ROUNDS sets them (7). Goals: at most 8 ms a keystroke at
// 20,000 tables, by the median of the runs and by the worst keystroke's median, and the
// cost of a keystroke growing no faster than the tables from 2,000 to 20,000.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/Editor/EditorCompletionSource.h"

using namespace orvel;

namespace {

double threadCPU() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Tables as a large schema names them: most share a stem, some hold another word, and
// a view and a function stand among them.
std::vector<SchemaObject> schema(int tables) {
  std::vector<SchemaObject> objects;
  char name[32];
  for (int i = 0; i < tables; ++i) {
    std::snprintf(name, sizeof name, i % 7 == 3 ? "orders_t_%05d" : "t_%05d", i);
    objects.push_back({i % 50 == 9 ? SchemaObjectKind::view : SchemaObjectKind::table, name, "public"});
    if (i % 100 == 0) {
      std::snprintf(name, sizeof name, "refresh_%05d", i);
      objects.push_back({SchemaObjectKind::function, name, "public"});
    }
  }
  return objects;
}

struct Keystroke {
  std::u16string script;
  std::size_t caret;
};

// The text after each keystroke, the caret at `|`.
std::vector<Keystroke> keystrokes() {
  const std::vector<std::string> typed{
      "SELECT * FROM t|",         "SELECT * FROM t_|",         "SELECT * FROM t_0|",
      "SELECT * FROM t_00|",      "SELECT * FROM t_001|",      "SELECT x.| FROM t_00042 x",
      "SELECT x.c| FROM t_00042 x", "SELECT x.co| FROM t_00042 x", "SELECT na| FROM t_00042",
      "SELECT nam| FROM t_00042"};
  std::vector<Keystroke> out;
  for (const auto& text : typed) {
    const std::size_t bar = text.find('|');
    out.push_back({unicode::toUTF16(text.substr(0, bar) + text.substr(bar + 1)), bar});
  }
  return out;
}

struct Road {
  int tables = 0;
  bool prepared = false;
  std::vector<SchemaObject> objects;
  std::shared_ptr<const CompletionNames> names;
  CompletionProvider::ColumnMap columns;
  std::vector<double> worstMs;  // each run's slowest keystroke
};

constexpr int kRepeats = 5;  // times each run types the keystrokes

bench::Sample typeAll(Road& road, const Session& session, const std::vector<Keystroke>& keys) {
  double worst = 0;
  std::size_t shown = 0;
  const auto start = std::chrono::steady_clock::now();
  const double cpu = threadCPU();
  for (int repeat = 0; repeat < kRepeats; ++repeat)
    for (const auto& key : keys) {
      const double before = threadCPU();
      const auto items = road.prepared
                             ? EditorCompletionSource::items(key.script, key.caret, &session, *road.names,
                                                             road.columns, SQLLexerRules{})
                             : EditorCompletionSource::items(key.script, key.caret, &session, road.objects,
                                                             road.columns, SQLLexerRules{});
      worst = std::max(worst, threadCPU() - before);
      shown += items.size();
    }
  bench::Sample s;
  s.cpu = threadCPU() - cpu;
  s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  road.worstMs.push_back(worst * 1e3);
  if (shown == 0) std::fprintf(stderr, "no suggestions were made\n");
  return s;
}

double perKeystrokeMs(const bench::Series& s, std::size_t keys, bool median) {
  auto cpu = s.of(&bench::Sample::cpu);
  const double value = median ? bench::Series::median(cpu) : *std::min_element(cpu.begin(), cpu.end());
  return value * 1e3 / static_cast<double>(keys * kRepeats);
}

}  // namespace

int main() {
  const int rounds = std::getenv("ORVEL_BENCH_ROUNDS") ? std::atoi(std::getenv("ORVEL_BENCH_ROUNDS")) : 7;
  const auto keys = keystrokes();
  Session session;
  session.config.driver = DriverID::postgres;

  std::vector<std::unique_ptr<Road>> roads;
  std::vector<std::unique_ptr<bench::Series>> series;
  for (int tables : {2000, 10000, 20000})
    for (bool prepared : {true, false}) {
      auto road = std::make_unique<Road>();
      road->tables = tables;
      road->prepared = prepared;
      road->objects = schema(tables);
      road->names = std::make_shared<const CompletionNames>(road->objects);
      road->columns["t_00042"] = {"id", "code", "count", "created_at", "name", "note", "owner_id", "total"};
      Road* r = road.get();
      series.push_back(std::make_unique<bench::Series>(
          std::to_string(tables) + (prepared ? " tables, prepared" : " tables, per keystroke"),
          [r, &session, &keys] { return typeAll(*r, session, keys); }));
      roads.push_back(std::move(road));
    }
  std::vector<bench::Series*> all;
  for (auto& s : series) all.push_back(s.get());
  std::printf("completion: %zu keystrokes a run, typed %d times; %d rounds\n", keys.size(), kRepeats, rounds);
  bench::interleave(all, rounds);

  std::printf("\n");
  for (std::size_t i = 0; i < series.size(); ++i) {
    std::printf("%-36s cpu a keystroke: min %.3f / median %.3f ms, slowest keystroke median %.3f ms\n",
                series[i]->name.c_str(), perKeystrokeMs(*series[i], keys.size(), false),
                perKeystrokeMs(*series[i], keys.size(), true), bench::Series::median(roads[i]->worstMs));
  }
  for (std::size_t i = 0; i + 1 < series.size(); i += 2) bench::compare(*series[i], *series[i + 1]);

  bench::Goals goals;
  const auto& at20k = *series[4];
  goals.atMost("cpu a keystroke at 20,000 tables (median)", perKeystrokeMs(at20k, keys.size(), true), 8.0, " ms");
  goals.atMost("slowest keystroke at 20,000 tables (median)", bench::Series::median(roads[4]->worstMs), 8.0, " ms");
  goals.atMost("growth of a keystroke's cpu from 2,000 to 20,000 tables (tables: 10x)",
               perKeystrokeMs(at20k, keys.size(), true) / perKeystrokeMs(*series[0], keys.size(), true), 10.0,
               "x");
  return goals.verdict();
}
