// The data grid (TVelmoDBGrid) over a 100,000-record engine table, on the
// offscreen platform (every step paints the grid as a screen would):
//   open         open the dataset, bind a new grid, paint the first page
//   page_through (grid open) Page Down from the first to the last record,
//                painting after every page
//   shift_end    (grid open, first record selected) Shift+End: every key
//                into the key list, then the repaint
// Each iteration opens its dataset afresh (a new dataset, cursor and shared
// table), with the program's buffer settings; only the system's file cache
// carries over.  Counters: records the grid's model read per iteration,
// pages painted, keys listed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "dbengine/sql/data_source.h"
#include "foundation/controls/tests/numbered_people.h"
#include "foundation/controls/velmo_db_grid.h"
#include "foundation/key_list.h"

namespace {

using namespace orvane;
using namespace orvane::dataset_tests;

constexpr int kRows = 100000;

QApplication& Application() {
  static int argc = 1;
  static char name[] = "data_grid_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication application(argc, argv);
  return application;
}

TEngineFolder& Folder() {
  static TEngineFolder* folder = [] {
    auto* made = new TEngineFolder;
    vl::grid_tests::FillNumberedPeople(*made, kRows);
    return made;
  }();
  return *folder;
}

// One grid over a freshly opened dataset, painted once.
class TGridSide {
 public:
  TGridSide() : Data_(Folder().DirA, "people") {
    Data_.Open();
    Source_.SetDataSet(&Data_);
    Window_.resize(600, 800);
    Grid_ = new vl::TVelmoDBGrid(&Window_);
    Grid_->setGeometry(0, 0, 600, 800);
    Grid_->SetDataSource(&Source_);
    Grid_->SetKeyField("ID");
    Grid_->SetKeyList(&Keys_);
    Window_.show();
    Paint();
  }
  ~TGridSide() { Source_.SetDataSet(nullptr); }

  void Paint() { benchmark::DoNotOptimize(Grid_->grab()); }
  void Key(Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, Key, Modifiers);
    QApplication::sendEvent(Grid_, &press);
    QKeyEvent release(QEvent::KeyRelease, Key, Modifiers);
    QApplication::sendEvent(Grid_, &release);
  }
  vl::TVelmoDBGrid& Grid() { return *Grid_; }
  TTableDataSet& Data() { return Data_; }
  vl::TKeyList& Keys() { return Keys_; }

 private:
  TTableDataSet Data_;
  TDataSource Source_;
  vl::TKeyList Keys_;
  QWidget Window_;
  vl::TVelmoDBGrid* Grid_;
};

using TClock = std::chrono::steady_clock;

double Since(TClock::time_point Start) { return std::chrono::duration<double>(TClock::now() - Start).count(); }

void BM_Open(benchmark::State& State) {
  Application();
  Folder();
  std::int64_t read = 0;
  for (auto _ : State) {
    const auto start = TClock::now();
    auto side = std::make_unique<TGridSide>();
    State.SetIterationTime(Since(start));
    read = side->Grid().Model().RecordsRead();
  }
  State.counters["records_read"] = static_cast<double>(read);
}

void BM_PageThrough(benchmark::State& State) {
  Application();
  Folder();
  std::int64_t pages = 0;
  std::int64_t read = 0;
  for (auto _ : State) {
    auto side = std::make_unique<TGridSide>();
    const std::int64_t readBefore = side->Grid().Model().RecordsRead();
    pages = 0;
    const auto start = TClock::now();
    while (!side->Data().Eof()) {
      side->Key(Qt::Key_PageDown);
      side->Paint();
      ++pages;
    }
    State.SetIterationTime(Since(start));
    read = side->Grid().Model().RecordsRead() - readBefore;
    if (side->Data().FieldByName("ID").AsInteger() != kRows) State.SkipWithError("paging stopped early");
  }
  State.counters["pages"] = static_cast<double>(pages);
  State.counters["records_read"] = static_cast<double>(read);
}

void BM_ShiftEnd(benchmark::State& State) {
  Application();
  Folder();
  int listed = 0;
  for (auto _ : State) {
    auto side = std::make_unique<TGridSide>();
    side->Keys().Add(1);
    const auto start = TClock::now();
    side->Key(Qt::Key_End, Qt::ShiftModifier);
    side->Paint();
    State.SetIterationTime(Since(start));
    listed = side->Keys().Count();
    if (listed != kRows) State.SkipWithError("Shift+End missed keys");
  }
  State.counters["keys"] = listed;
}

BENCHMARK(BM_Open)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PageThrough)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShiftEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
