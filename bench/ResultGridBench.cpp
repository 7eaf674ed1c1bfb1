// Rows streaming into the window: 1M and 5M rows of ten columns, from a real SQLite file
// and from the test PostgreSQL server, read through the query service into a shown
// DataGridView and into a shown editor tab, on the offscreen platform with Qt's main loop
// as the main actor. A 1 ms heartbeat timer beats on the main thread meanwhile; each case
// prints the longest gap between two beats and how many gaps passed 8 ms (one frame at 120 Hz),
// from the moment the case starts until the result has settled. Cases: the stream alone
// into a buffer nobody shows (the peer: what the relay itself costs the main thread), the
// grid, the grid's buffer run again over its held rows, the grid while it scrolls to the
// end every frame, the editor tab, and the editor tab run again over its held result;
// then documents made on a worker thread streaming into a shown document grid (a script
// tab's result pane), at most a million of them. Every case runs once per round, the
// rounds one after another, and the summary gives the min, median and max of each case's
// longest gap over the rounds and a verdict. Goal: every round's longest gap under 8 ms, in every case.
// Usage: orvel_bench_result_grid [--runs=N] [--only=peer|grid|editor|documents]
//          [--engine=sqlite|postgres] [rows...]
// Defaults: 3 rounds (or ORVEL_BENCH_ROUNDS), both engines, 1000000 and 5000000 rows.
// The SQLite file is made in the temporary folder once and reused; PostgreSQL makes its
// rows with generate_series and is read from DIZUVAD_TEST_PG_HOST/PORT/USER/PASSWORD/
// DATABASE (scripts/test-services). Each line also names the longest single event the
// loop delivered and the events of the longest gap and of the gap longest on the CPU, with
// the thread's context switches and page faults in them, to tell what held the thread: a
// gap with a switch taken from the thread and far less CPU time than wall time was the
// busy machine's, not the window's. After each case it prints resident memory and the heap in
// use once what the case let go is freed.
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QScrollBar>
#include <QTimer>

#include "BenchSupport.h"
#include "ResultGridRows.h"
#include "OrvelCore/BackgroundRelease.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelCore/TransactionController.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Memory.h"
#include "OrvelUI/Models/Editor/EditorDocument.h"
#include "OrvelCore/DataSourceResultBuffer.h"
#include "OrvelUI/Views/DataSource/DataSourceResultPane.h"
#include "OrvelUI/Views/Grids/DocumentGridView.h"
#include "OrvelUI/Views/Editor/EditorTabView.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/Shell/QtMainLoop.h"

using namespace orvel;
using Clock = std::chrono::steady_clock;

namespace {

// One frame at 120 Hz: the goal for the longest gap of the main thread.
constexpr double kFrameMs = 8.0;


constexpr auto settleTime = std::chrono::milliseconds(300);

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

// The main thread's context switches and page faults so far: a gap whose thread gave the
// CPU up itself waited on something (a lock, a page being mapped); one taken from it was
// preempted by a busy machine.
struct ThreadWaits {
  long yielded = 0;    // voluntary switches
  long preempted = 0;  // involuntary switches
  long faults = 0;     // minor and major page faults
  int events = 0;      // delivered by the loop, and their time together
  double eventMs = 0;
  ThreadWaits operator-(const ThreadWaits& o) const {
    return {yielded - o.yielded, preempted - o.preempted, faults - o.faults, 0, 0};
  }
};

ThreadWaits threadWaits() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return {usage.ru_nvcsw, usage.ru_nivcsw, usage.ru_minflt + usage.ru_majflt};
}

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Times every event the loop delivers (outermost only), to name what held the main thread.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0) {
      // Paints inside an update request are named one by one: which widget held the frame.
      if (event->type() != QEvent::Paint) {
        bool handled = QApplication::notify(receiver, event);
        --depth_;
        return handled;
      }
      auto start = Clock::now();
      double cpuStart = threadCpuMs();
      bool handled = QApplication::notify(receiver, event);
      double took = ms(Clock::now() - start);
      double tookCpu = threadCpuMs() - cpuStart;
      --depth_;
      const bool viewport =
          receiver->parent() && receiver->objectName() == QLatin1String("qt_scrollarea_viewport");
      if (viewport && qobject_cast<QAbstractItemView*>(receiver->parent())) cellPaintCpuMs.push_back(tookCpu);
      if (took > 0.3) {
        const QObject* painted = viewport ? receiver->parent() : receiver;
        char named[160];
        std::snprintf(named, sizeof named, "  paint of %s%s %.1f/%.1f", painted->metaObject()->className(),
                      painted == receiver ? "" : "'s viewport", took, tookCpu);
        paints_.push_back(named);
      }
      return handled;
    }
    auto start = Clock::now();
    double cpuStart = threadCpuMs();
    auto type = event->type();
    // A timer is named by its owner, which says more than the timer.
    const QObject* named = qobject_cast<QTimer*>(receiver) && receiver->parent() ? receiver->parent() : receiver;
    const char* name = named->metaObject()->className();
    bool handled = QApplication::notify(receiver, event);
    double took = ms(Clock::now() - start);
    --depth_;
    ++gapEventCount;
    gapEventMs += took;
    if (took > 0.3) {
      char named[160];
      std::snprintf(named, sizeof named, "%d to %s %.1f/%.1f", static_cast<int>(type), name, took,
                    threadCpuMs() - cpuStart);
      gapEvents.push_back(named);
      for (auto& paint : paints_) gapEvents.push_back(std::move(paint));
    }
    paints_.clear();
    if (took > longestMs) {
      longestMs = took;
      longestCpuMs = threadCpuMs() - cpuStart;
      longestType = type;
      longestReceiver = name;
    }
    return handled;
  }
  // The events of more than 0.3 ms since the last beat, and those of the longest gap.
  std::vector<std::string> gapEvents;
  std::vector<std::string> longestGapEvents;
  std::vector<std::string> longestCpuGapEvents;  // of the gap longest on the CPU
  // How many events the loop delivered since the last beat, and their time together: what
  // a gap held beyond them was the loop's own (or the thread waited between them).
  int gapEventCount = 0;
  double gapEventMs = 0;
  // The CPU time of every paint of a grid's cells: what a frame of cells costs, apart
  // from whatever else its gap held.
  std::vector<double> cellPaintCpuMs;
  void resetLongest() {
    cellPaintCpuMs.clear();
    longestMs = 0;
    longestCpuMs = 0;
    longestType = QEvent::None;
    longestReceiver = "";
    gapEvents.clear();
    longestGapEvents.clear();
    longestCpuGapEvents.clear();
  }
  double longestMs = 0;
  double longestCpuMs = 0;  // of it on the CPU: less means the thread waited or was preempted
  QEvent::Type longestType = QEvent::None;
  const char* longestReceiver = "";

 private:
  int depth_ = 0;
  std::vector<std::string> paints_;  // of the outermost event under way
};

TimedApplication* timedApp = nullptr;

// Beats every millisecond on the main thread and keeps the gaps between beats: in wall
// time, and in the main thread's own CPU time within each gap (what the window's code held
// the thread for; a wall gap far above it means the thread waited or the machine was busy).
class Heartbeat {
 public:
  Heartbeat() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto now = Clock::now();
      double cpu = threadCpuMs();
      auto waits = threadWaits();
      double gap = ms(now - last_);
      double cpuGap = cpu - lastCpu_;
      last_ = now;
      lastCpu_ = cpu;
      if (gap > longest_) {
        timedApp->longestGapEvents = timedApp->gapEvents;
        longestWaits_ = waits - lastWaits_;
        longestWaits_.events = timedApp->gapEventCount;
        longestWaits_.eventMs = timedApp->gapEventMs;
      }
      if (cpuGap > longestCpu_) {
        timedApp->longestCpuGapEvents = timedApp->gapEvents;
        longestCpuWaits_ = waits - lastWaits_;
        longestCpuWaits_.events = timedApp->gapEventCount;
        longestCpuWaits_.eventMs = timedApp->gapEventMs;
      }
      lastWaits_ = waits;
      timedApp->gapEvents.clear();
      timedApp->gapEventCount = 0;
      timedApp->gapEventMs = 0;
      longest_ = std::max(longest_, gap);
      longestCpu_ = std::max(longestCpu_, cpuGap);
      if (gap > kFrameMs) ++overFrame_;
      if (cpuGap > kFrameMs) ++cpuOverFrame_;
    });
  }
  void start() {
    longest_ = longestCpu_ = 0;
    overFrame_ = cpuOverFrame_ = 0;
    longestWaits_ = longestCpuWaits_ = {};
    last_ = Clock::now();
    lastCpu_ = threadCpuMs();
    lastWaits_ = threadWaits();
    timer_.start();
  }
  void stop() { timer_.stop(); }
  double longest() const { return longest_; }
  int overFrame() const { return overFrame_; }
  double longestCpu() const { return longestCpu_; }
  int cpuOverFrame() const { return cpuOverFrame_; }
  const ThreadWaits& longestWaits() const { return longestWaits_; }
  const ThreadWaits& longestCpuWaits() const { return longestCpuWaits_; }

 private:
  QTimer timer_;
  Clock::time_point last_;
  double lastCpu_ = 0;
  double longest_ = 0;
  double longestCpu_ = 0;
  int overFrame_ = 0;
  int cpuOverFrame_ = 0;
  ThreadWaits lastWaits_;
  ThreadWaits longestWaits_;     // within the longest gap
  ThreadWaits longestCpuWaits_;  // within the gap longest on the CPU
};

// Runs Qt's loop until `done` holds, then for the settle time.
void runUntil(const std::function<bool()>& done) {
  auto deadline = Clock::now() + std::chrono::minutes(10);
  while (!done() && Clock::now() < deadline) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  auto settled = Clock::now() + settleTime;
  while (Clock::now() < settled) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

struct Figures {
  double wallMs = 0;
  double longestGapMs = 0;
  int gapsOverFrame = 0;
  double longestCpuGapMs = 0;
  int cpuGapsOverFrame = 0;
  std::size_t rows = 0;
  ThreadWaits waits;     // within the longest gap
  ThreadWaits cpuWaits;  // within the gap longest on the CPU
};

// Starts `action` from inside the loop (so whatever it does on the spot counts as a gap)
// with the heartbeat running, and waits for `done`.
Figures measure(Heartbeat& heartbeat, const std::function<void()>& action, const std::function<bool()>& done,
                const std::function<std::size_t()>& rows) {
  timedApp->resetLongest();
  heartbeat.start();
  auto start = Clock::now();
  bool started = false;
  QTimer::singleShot(5, [&] {
    started = true;
    action();
  });
  Clock::time_point finished;
  runUntil([&] {
    if (!started || !done()) return false;
    finished = Clock::now();
    return true;
  });
  heartbeat.stop();
  return {ms(finished - start),    heartbeat.longest(),      heartbeat.overFrame(), heartbeat.longestCpu(),
          heartbeat.cpuOverFrame(), rows(), heartbeat.longestWaits(), heartbeat.longestCpuWaits()};
}

void print(const char* name, long long rowCount, const Figures& f) {
  std::printf(
      "%-40s %7lld rows: longest main-thread gap %6.1f ms (%3d over 8 ms), on its CPU %5.1f ms (%2d over 8 ms); "
      "wall %5.0f ms; longest event %5.1f ms, %5.1f ms on the CPU (type %d to %s)%s\n",
      name, rowCount, f.longestGapMs, f.gapsOverFrame, f.longestCpuGapMs, f.cpuGapsOverFrame, f.wallMs,
      timedApp->longestMs, timedApp->longestCpuMs,
      static_cast<int>(timedApp->longestType), timedApp->longestReceiver,
      f.rows == static_cast<std::size_t>(rowCount) ? "" : "  (ROW COUNT WRONG)");
  std::printf("  in the longest gap: %ld switches given up, %ld preempted, %ld page faults, %d events of %.1f ms "
              "together; those over 0.3 ms (type to receiver, ms / ms on the CPU):",
              f.waits.yielded, f.waits.preempted, f.waits.faults, f.waits.events, f.waits.eventMs);
  for (const auto& event : timedApp->longestGapEvents) std::printf(" [%s]", event.c_str());
  std::printf("\n");
  std::printf("  in the gap longest on the CPU: %ld switches given up, %ld preempted, %ld page faults, %d events of "
              "%.1f ms together; those over 0.3 ms:",
              f.cpuWaits.yielded, f.cpuWaits.preempted, f.cpuWaits.faults, f.cpuWaits.events, f.cpuWaits.eventMs);
  for (const auto& event : timedApp->longestCpuGapEvents) std::printf(" [%s]", event.c_str());
  std::printf("\n");
  if (auto paints = timedApp->cellPaintCpuMs; !paints.empty()) {
    std::sort(paints.begin(), paints.end());
    std::printf("  paints of the cells: %zu, on the CPU median %.2f ms, 90th percentile %.2f ms, longest %.2f ms\n",
                paints.size(), paints[paints.size() / 2], paints[paints.size() * 9 / 10], paints.back());
  }
  std::fflush(stdout);
}

// Lets the rows and documents of the case before be freed on the release thread, and
// every freed block be merged, before the next case is measured. Prints what stays
// resident once they are freed.
void settle() {
  background::waitForReleases();
  std::printf("resident memory once the rows were let go %ld MiB\n", statusKiB("VmRSS:") / 1024);
  memory::mergeFreedBlocks();
  runUntil([] { return true; });
}

bool finished(const ResultBuffer& buffer) { return buffer.state().kind != ResultBuffer::State::Kind::running; }

// Documents of the same ten fields as the file's rows, made and sent in batches of 500.
void produceDocuments(Stream<DataSourceEvent>::Continuation out, long long count) {
  constexpr long long batchSize = 500;
  for (long long start = 0; start < count; start += batchSize) {
    std::vector<OrvelDocument> batch;
    for (long long i = start; i < std::min(count, start + batchSize); ++i) {
      auto n = std::to_string(i + 1);
      batch.push_back(OrvelDocument::object(
          {{"id", OrvelDocument::fromInt(i + 1)},
           {"name", OrvelDocument::string("row " + n)},
           {"note", OrvelDocument::string("a longer note for row number " + n + " of the bench")},
           {"amount", OrvelDocument::fromDouble(static_cast<double>(i + 1) * 1.5)},
           {"parent", (i + 1) % 7 == 0 ? OrvelDocument::null() : OrvelDocument::fromInt((i + 1) / 3)},
           {"flag", OrvelDocument::fromBool((i + 1) % 2 == 0)},
           {"created", OrvelDocument::string("2024-01-01 00:00:00")},
           {"day", OrvelDocument::string("2024-01-01")},
           {"pad", OrvelDocument::string(std::string(static_cast<std::size_t>((i + 1) % 30), 'x'))},
           {"small", OrvelDocument::fromInt((i + 1) % 7)}}));
    }
    if (!out.yield(DataSourceEvent::items(std::move(batch)))) return;
  }
  out.finish();
}

// Each case's figures over the rounds, in the order the cases first ran.
class Rounds {
 public:
  void add(const std::string& name, const Figures& f) {
    auto found = std::find_if(cases_.begin(), cases_.end(), [&](const auto& c) { return c.first == name; });
    if (found == cases_.end()) {
      cases_.emplace_back(name, std::vector<Figures>{});
      found = cases_.end() - 1;
    }
    found->second.push_back(f);
  }
  // Prints the summary; true when every round of every case met the goal.
  bool print() const {
    std::printf("\nsummary over the rounds: longest main-thread gap, min / median / max (ms); on its CPU, min / median / "
                "max; rounds with a gap over 8 ms\n");
    int missed = 0;
    for (const auto& [name, figures] : cases_) {
      std::vector<double> wall, cpu;
      int over = 0;
      for (const auto& f : figures) {
        wall.push_back(f.longestGapMs);
        cpu.push_back(f.longestCpuGapMs);
        if (f.longestGapMs > kFrameMs) ++over;
      }
      if (over > 0) ++missed;
      std::printf("%-52s %6.1f / %6.1f / %6.1f   cpu %6.1f / %6.1f / %6.1f   %d of %zu\n", name.c_str(),
                  *std::min_element(wall.begin(), wall.end()), bench::Series::median(wall),
                  *std::max_element(wall.begin(), wall.end()), *std::min_element(cpu.begin(), cpu.end()),
                  bench::Series::median(cpu), *std::max_element(cpu.begin(), cpu.end()), over, figures.size());
    }
    std::printf("goal: every round's longest main-thread gap under %.0f ms: %s (%d of %zu cases missed)\n", kFrameMs,
                missed == 0 ? "met" : "MISSED", missed, cases_.size());
    std::fflush(stdout);
    return missed == 0;
  }

 private:
  std::vector<std::pair<std::string, std::vector<Figures>>> cases_;
};

struct Engine {
  std::string name;
  Session session;
  std::function<std::string(long long)> query;
};

}  // namespace

int main(int argc, char** argv) {
  memory::configureAllocator();  // as the application does
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TimedApplication app(argc, argv);
  timedApp = &app;
  MainActor::install(std::make_shared<QtMainLoop>());
  DriverRegistry::registerDriver<SQLiteDriver>();
  DriverRegistry::registerDriver<PostgresDriver>();

  std::vector<long long> counts;
  int runs = bench::rounds(3);
  std::string only;          // peer, grid, editor or documents: that group of cases alone
  std::string engineWanted;  // sqlite or postgres: that engine alone
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--runs=", 0) == 0)
      runs = std::max(1, std::atoi(arg.c_str() + 7));
    else if (arg.rfind("--only=", 0) == 0)
      only = arg.substr(7);
    else if (arg.rfind("--engine=", 0) == 0)
      engineWanted = arg.substr(9);
    else
      counts.push_back(std::atoll(argv[i]));
  }
  if (counts.empty()) counts = {1'000'000, bench::kResultGridFileRows};
  if (!engineWanted.empty() && engineWanted != "sqlite" && engineWanted != "postgres") {
    std::fprintf(stderr, "--engine= takes sqlite or postgres, not %s\n", engineWanted.c_str());
    return 2;
  }

  ConnectionManager manager;
  std::vector<Engine> engines;
  if (engineWanted.empty() || engineWanted == "sqlite") {
    auto made = Clock::now();
    std::string file = bench::resultGridFile();
    std::printf("bench file %s ready in %.0f ms\n", file.c_str(), ms(Clock::now() - made));
    ConnectionConfig config;
    config.driver = DriverID::sqlite;
    config.name = "Bench";
    config.filePath = file;
    engines.push_back({"SQLite", manager.open(config, std::nullopt, false, false),
                       [](long long count) { return "SELECT * FROM t LIMIT " + std::to_string(count); }});
  }
  if (engineWanted.empty() || engineWanted == "postgres")
    engines.push_back({"PostgreSQL", manager.open(bench::postgresConfig(), std::nullopt, false, false), bench::resultGridPostgresQuery});

  Heartbeat heartbeat;
  Rounds rounds;
  auto wanted = [&](const std::string& group) { return only.empty() || only == group; };
  auto report = [&](const std::string& engine, const char* name, long long count, const Figures& f) {
    std::string label = engine.empty() ? name : engine + " " + name;
    print(label.c_str(), count, f);
    rounds.add(label + " " + std::to_string(count), f);
    // What the process keeps once the result it replaced is freed (a re-run's earlier rows go
    // to the release thread): resident memory against the heap in use.
    background::waitForReleases();
    const double resident = bench::residentMB();
    const double heap = bench::heldBytes() / (1024.0 * 1024.0);
    std::printf("  after it: resident %.0f MiB, heap in use %.0f MiB, resident above the heap %.0f MiB\n", resident,
                heap, resident - heap);
  };

  for (int run = 0; run < runs; ++run) {
    std::printf("round %d of %d\n", run + 1, runs);
    long long documentsRan = 0;  // the most documents streamed this round
    for (long long count : counts) {
      for (auto& engine : engines) {
        std::string sql = engine.query(count);
        const Session& session = engine.session;
        auto stream = [&] { return QueryService::execute(sql, session, std::nullopt, false, true); };

        if (wanted("peer")) {
          auto buffer = ResultBuffer::make();
          auto f = measure(heartbeat, [&] { buffer->consume(stream()); }, [&] { return finished(*buffer); },
                           [&] { return buffer->rowCount(); });
          report(engine.name, "peer: buffer, no view", count, f);
          f = measure(heartbeat, [&] { buffer->consume(stream()); }, [&] { return finished(*buffer); },
                      [&] { return buffer->rowCount(); });
          report(engine.name, "peer: buffer, no view, re-run", count, f);
        }
        settle();
        if (wanted("grid")) {
          auto buffer = ResultBuffer::make();
          DataGridView grid(buffer);
          grid.resize(1200, 800);
          grid.show();
          runUntil([] { return true; });  // the first paint loads fonts and styles: not the stream's cost
          auto f = measure(heartbeat, [&] { buffer->consume(stream()); }, [&] { return finished(*buffer); },
                           [&] { return buffer->rowCount(); });
          report(engine.name, "grid", count, f);
          f = measure(heartbeat, [&] { buffer->consume(stream()); }, [&] { return finished(*buffer); },
                      [&] { return buffer->rowCount(); });
          report(engine.name, "grid, re-run", count, f);
          QTimer scroller;
          scroller.setInterval(16);
          QObject::connect(&scroller, &QTimer::timeout, [&] { grid.scrollToBottom(); });
          scroller.start();
          f = measure(heartbeat, [&] { buffer->consume(stream()); }, [&] { return finished(*buffer); },
                      [&] { return buffer->rowCount(); });
          scroller.stop();
          report(engine.name, "grid, scrolling to the end", count, f);
          bool atEnd = grid.verticalScrollBar()->value() == grid.verticalScrollBar()->maximum();
          if (!atEnd) std::printf("  (the grid did not reach its end)\n");
        }
        settle();
        if (wanted("editor")) {
          auto document = EditorDocument::make(Uuid::random(), "Bench", QString::fromStdString(sql).toStdU16String());
          document->autoLimit = std::nullopt;
          EditorTabInputs inputs;
          inputs.document = document;
          inputs.session = session;
          inputs.catalog = std::make_shared<SchemaCatalog>(session, nullptr);
          inputs.transaction = TransactionController::make();
          EditorTabView tab(inputs);
          tab.resize(1200, 900);
          tab.show();
          runUntil([] { return true; });
          auto rows = [&]() -> std::size_t {
            return document->results.empty() ? 0 : document->results.back().buffer->rowCount();
          };
          auto run = [&] { tab.run(EditorDocument::RunMode::all()); };
          auto f = measure(heartbeat, run, [&] { return !document->isRunning(); }, rows);
          report(engine.name, "editor tab", count, f);
          f = measure(heartbeat, run, [&] { return !document->isRunning(); }, rows);
          report(engine.name, "editor tab, re-run", count, f);
        }
        settle();
      }
      // Documents are larger than rows, and the pane holds a copy: a million at most, so
      // once per round.
      long long documents = std::min<long long>(count, 1'000'000);
      if (wanted("documents") && documents > documentsRan) {
        documentsRan = documents;
        DataSourceResultPane pane(false);
        pane.resize(1200, 800);
        pane.QWidget::show();
        runUntil([] { return true; });
        auto buffer = DataSourceResultBuffer::make();
        pane.show(buffer, std::nullopt);
        for (const char* name : {"document grid", "document grid, re-run"}) {
          std::thread producer;
          auto f = measure(
              heartbeat,
              [&] {
                auto [stream, out] = Stream<DataSourceEvent>::makeWithContinuation();
                buffer->consume(std::move(stream));
                producer = std::thread(produceDocuments, std::move(out), documents);
              },
              [&] { return !buffer->isConsuming(); },
              [&] { return static_cast<std::size_t>(pane.grid()->model()->rowCount()); });
          producer.join();
          report("", name, documents, f);
        }
        pane.show(nullptr, std::nullopt);
        settle();
      }
      std::printf("peak resident memory so far %ld MiB\n", statusKiB("VmHWM:") / 1024);
    }
  }
  const bool met = rounds.print();
  manager.closeAll();
  MainActor::uninstall();
  return met ? 0 : 2;
}
