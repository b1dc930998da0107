// The dataset table model over an engine table against QSqlQueryModel over
// SQLite (the QSQLITE driver), in one process on the same 100,000 rows in the
// same order (by ID): ID, Name (text with Polish letters), City, Age, Active.
//
// Steps, each measured on both sides in every iteration, the side that goes
// first alternating between iterations:
//   first_page   open the data and the model, read rows 0..39
//   jump_middle  (after the first page) reach and read rows 50,000..50,039
//   jump_end     (after the first page) reach and read the last 40 rows
//   page_down    (after the jump to the middle) read 2,000 rows on in pages of 40
// Reading a row asks DisplayRole of every column, as a view painting it does.
// The benchmark's time is the engine side's; the counters give both sides in
// milliseconds and their ratio (engine / SQLite).
//
// What each side is given: every step opens its data afresh (the engine a
// new dataset, cursor and shared table; SQLite a new connection), so neither
// keeps a cache between iterations beyond the system's file cache.  The
// engine runs with the program's buffer settings (32 KiB of data and 64 KiB of
// index buffers per table); SQLite gets the same 96 KiB (cache_size = -96).
// Only reads are measured: journal and sync settings play no part.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QString>
#include <QVariant>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "dbengine/sql/data_source.h"
#include "dbengine/sql/tests/dataset_fixture.h"
#include "foundation/controls/dataset_model.h"

namespace {

using namespace orvane;
using namespace orvane::dataset_tests;

constexpr int kRows = 100000;
constexpr int kPage = 40;

// "Łódź" in Windows-1250 for the engine, in UTF-8 for SQLite.
const std::string kCityBytes = "\xA3\xF3" "d\x9F";
const char* const kCityUtf8 = "Łódź";

std::string NameOf(int Id) {
  char text[40];
  std::snprintf(text, sizeof text, "osoba %06d", Id);
  return text;
}

QCoreApplication& Application() {
  static int argc = 1;
  static char name[] = "dataset_model_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  return application;
}

// The engine's folder and table, filled once.
struct TEngineData {
  TEngineData() {
    const std::vector<TFieldDescriptor> fields =
        LayOut({Column("ID", dtInteger), Column("Name", dtString, 40), Column("City", dtString, 30),
                Column("Age", dtSmallInt), Column("Active", dtBoolean)});
    CreateFilledTable(Folder, "people", fields, kRows, [](TEditCursor& Cursor, std::uint8_t* Record, std::int32_t Id) {
      const std::string name = NameOf(Id);
      const std::int16_t age = static_cast<std::int16_t>(18 + Id % 60);
      const std::uint16_t active = Id % 2;
      Cursor.PutField(1, Record, false, true, &Id);
      Cursor.PutField(2, Record, false, true, name.c_str());
      Cursor.PutField(3, Record, false, true, kCityBytes.c_str());
      Cursor.PutField(4, Record, false, true, &age);
      Cursor.PutField(5, Record, false, true, &active);
    });
  }
  TEngineFolder Folder;
};

TEngineData& EngineData() {
  static TEngineData data;
  return data;
}

// The SQLite file of the same rows, filled once.
const QString& SqliteFile() {
  static const QString file = [] {
    Application();
    const QString path = QString::fromStdString(EngineData().Folder.Folder) + "people.sqlite";
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
      db.setDatabaseName(path);
      if (!db.open()) std::abort();
      QSqlQuery query(db);
      query.exec("CREATE TABLE people (ID INTEGER PRIMARY KEY, Name VARCHAR(40), City VARCHAR(30), "
                 "Age SMALLINT, Active BOOLEAN)");
      db.transaction();
      query.prepare("INSERT INTO people VALUES (?, ?, ?, ?, ?)");
      for (int id = 1; id <= kRows; ++id) {
        query.bindValue(0, id);
        query.bindValue(1, QString::fromStdString(NameOf(id)));
        query.bindValue(2, QString::fromUtf8(kCityUtf8));
        query.bindValue(3, 18 + id % 60);
        query.bindValue(4, id % 2 == 1);
        if (!query.exec()) std::abort();
      }
      db.commit();
      db.close();
    }
    QSqlDatabase::removeDatabase("fill");
    return path;
  }();
  return file;
}

// One side: its data opened afresh, a model over it.
class TSide {
 public:
  virtual ~TSide() = default;
  virtual QAbstractItemModel& Model() = 0;
  // Makes Row reachable (the peer fetches up to it, as a view scrolling there does).
  virtual void Reach(int /*Row*/) {}
  void ReadRows(int First, int Count) {
    Reach(First + Count - 1);
    QAbstractItemModel& model = Model();
    for (int row = First; row < First + Count; ++row) {
      for (int column = 0; column < model.columnCount(); ++column) {
        benchmark::DoNotOptimize(model.data(model.index(row, column), Qt::DisplayRole));
      }
    }
  }
};

class TEngineSide : public TSide {
 public:
  TEngineSide() : Data_(EngineData().Folder.DirA, "people") {
    Data_.Open();
    Source_.SetDataSet(&Data_);
    Model_.SetDataSource(&Source_);
  }
  ~TEngineSide() override { Model_.SetDataSource(nullptr); }
  QAbstractItemModel& Model() override { return Model_; }

 private:
  TTableDataSet Data_;
  TDataSource Source_;
  vl::TDataSetModel Model_;
};

class TSqliteSide : public TSide {
 public:
  TSqliteSide() {
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "peer");
      db.setDatabaseName(SqliteFile());
      if (!db.open()) std::abort();
      QSqlQuery(db).exec("PRAGMA cache_size = -96");
      Model_.setQuery(QSqlQuery("SELECT ID, Name, City, Age, Active FROM people ORDER BY ID", db));
    }
  }
  ~TSqliteSide() override {
    Model_.clear();
    QSqlDatabase::database("peer").close();
    QSqlDatabase::removeDatabase("peer");
  }
  QAbstractItemModel& Model() override { return Model_; }
  void Reach(int Row) override {
    while (Model_.rowCount() <= Row && Model_.canFetchMore()) Model_.fetchMore();
  }

 private:
  QSqlQueryModel Model_;
};

using TClock = std::chrono::steady_clock;

// Runs Prepare (not timed) and Step (timed) on a fresh side; answers seconds.
template <typename TSideType>
double TimeStep(const std::function<void(TSide&)>& Prepare, const std::function<void(TSide&)>& Step) {
  auto open = [] { return std::make_unique<TSideType>(); };
  std::unique_ptr<TSide> side;
  TClock::time_point start;
  if (Prepare) {
    side = open();
    Prepare(*side);
    start = TClock::now();
  } else {
    start = TClock::now();
    side = open();
  }
  Step(*side);
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  side.reset();
  return seconds;
}

// Both sides show the same cells, or the comparison is worthless.
template <typename TSideType>
bool ShowsTheRows() {
  TSideType side;
  side.Reach(kRows - 1);
  QAbstractItemModel& model = side.Model();
  return model.rowCount() == kRows &&
         model.data(model.index(50000, 1)).toString() == QString::fromStdString(NameOf(50001)) &&
         model.data(model.index(kRows - 1, 2)).toString() == QString::fromUtf8(kCityUtf8) &&
         model.data(model.index(7, 0)).toString() == "8";
}

void Compare(benchmark::State& State, const std::function<void(TSide&)>& Prepare,
             const std::function<void(TSide&)>& Step) {
  Application();
  EngineData();
  SqliteFile();
  if (!ShowsTheRows<TEngineSide>() || !ShowsTheRows<TSqliteSide>()) {
    State.SkipWithError("the two models show different rows");
    return;
  }
  double engineTotal = 0;
  double sqliteTotal = 0;
  std::int64_t round = 0;
  for (auto _ : State) {
    double engine = 0;
    double sqlite = 0;
    if (round++ % 2 == 0) {
      engine = TimeStep<TEngineSide>(Prepare, Step);
      sqlite = TimeStep<TSqliteSide>(Prepare, Step);
    } else {
      sqlite = TimeStep<TSqliteSide>(Prepare, Step);
      engine = TimeStep<TEngineSide>(Prepare, Step);
    }
    State.SetIterationTime(engine);
    engineTotal += engine;
    sqliteTotal += sqlite;
  }
  const double runs = static_cast<double>(round);
  State.counters["engine_ms"] = 1000 * engineTotal / runs;
  State.counters["sqlite_ms"] = 1000 * sqliteTotal / runs;
  State.counters["ratio"] = sqliteTotal > 0 ? engineTotal / sqliteTotal : 0;
}

void BM_FirstPage(benchmark::State& State) {
  Compare(State, nullptr, [](TSide& Side) { Side.ReadRows(0, kPage); });
}

void BM_JumpToMiddle(benchmark::State& State) {
  Compare(State, [](TSide& Side) { Side.ReadRows(0, kPage); },
          [](TSide& Side) { Side.ReadRows(50000, kPage); });
}

void BM_JumpToEnd(benchmark::State& State) {
  Compare(State, [](TSide& Side) { Side.ReadRows(0, kPage); },
          [](TSide& Side) { Side.ReadRows(kRows - kPage, kPage); });
}

void BM_PageDown2000(benchmark::State& State) {
  Compare(State,
          [](TSide& Side) {
            Side.ReadRows(0, kPage);
            Side.ReadRows(50000, kPage);
          },
          [](TSide& Side) {
            for (int first = 50000 + kPage; first < 50000 + kPage + 2000; first += kPage) {
              Side.ReadRows(first, kPage);
            }
          });
}

BENCHMARK(BM_FirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_JumpToMiddle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_JumpToEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PageDown2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
