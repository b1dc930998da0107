// The dataset table model: rows, cells, check states and Polish texts over an
// engine table and a memory dataset, model signals for inserts, edits,
// deletes, refresh, close and open (checked by QAbstractItemModelTester), the
// rows of a filtered table, painting without moving the data, and edits
// through setData.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QImage>
#include <QSignalSpy>
#include <QTableView>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/sql/memory_dataset.h"
#include "dbengine/sql/tests/dataset_fixture.h"
#include "foundation/controls/dataset_model.h"

namespace vl {
namespace {

using namespace orvane;
using namespace orvane::dataset_tests;

// "Zażółć gęślą jaźń" in Windows-1250 and as Unicode.
const std::string kPolishBytes = "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1";
// Must spell the same 17 characters as kPolishBytes, one byte each there: tests store the bytes
// and expect this string from the model, or hand this string to setData and expect the bytes.
const QString kPolish = QString::fromUtf8("Zażółć gęślą jaźń");

// Each test starts with 150 records, the dataset in browse state on the first of them, and the
// model attached through Source. The expected row numbers and texts all rest on the pattern that
// SetUp writes.
class DataSetModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreatePeople(Folder);
    Data = std::make_unique<TTableDataSet>(Folder.DirA, "people");
    Data->Open();
    // Row i holds "osoba " plus 1000 + i, so row 70 reads "osoba 1070"; four digits throughout
    // keep text order equal to row order. Active is true on even rows, 75 of the 150, and just row
    // 0 has the Polish city.
    for (int i = 0; i < 150; ++i) {
      Data->Append();
      Data->FieldByName("Name").SetAsString("osoba " + std::to_string(1000 + i));
      Data->FieldByName("City").SetAsString(i == 0 ? kPolishBytes : "Opole");
      Data->FieldByName("Active").SetAsBoolean(i % 2 == 0);
      Data->Post();
    }
    // Appending leaves the dataset on the last record; the tests count from RecNo 1, which is row
    // 0.
    Data->First();
    Source.SetDataSet(Data.get());
    Model = std::make_unique<TDataSetModel>();
    Model->SetDataSource(&Source);
    // Hooked up after First, so the moves made while filling are not counted.
    Data->BeforeScroll = [this](TDataSet&) { ++Scrolls; };
    Data->AfterScroll = [this](TDataSet&) { ++Scrolls; };
  }
  // Taken down from watcher to watched: the tester refers to the model, and the model reads the
  // dataset through Source, which as a member outlives both.
  void TearDown() override {
    Tester.reset();
    Model.reset();
    Data.reset();
  }

  // Checks start when this is called, on whatever state the model has then. In Fatal mode a broken
  // model rule ends the whole test program, not just the running test.
  void WatchModel() {
    Tester = std::make_unique<QAbstractItemModelTester>(
        Model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  // An invalid variant also turns into "", so this cannot tell an empty cell from a role that has
  // no data; tests that care call isValid on the variant itself.
  QString Cell(int Row, int Column, int Role = Qt::DisplayRole) {
    return Model->data(Model->index(Row, Column), Role).toString();
  }
  // Looks a column up by field name, so the tests do not depend on the order of the fields. An
  // unknown name gives -1.
  int Column(const char* Name) {
    for (int c = 0; c < Model->columnCount(); ++c) {
      if (Model->FieldAt(c)->FieldName() == Name) return c;
    }
    return -1;
  }

  // Declared first and so destroyed last: the tables opened in this folder are gone before it is.
  TEngineFolder Folder;
  std::unique_ptr<TTableDataSet> Data;
  TDataSource Source;
  std::unique_ptr<TDataSetModel> Model;
  std::unique_ptr<QAbstractItemModelTester> Tester;
  // Counts BeforeScroll and AfterScroll together, so one move of the dataset adds 2.
  int Scrolls = 0;
};

TEST_F(DataSetModelTest, RowsColumnsAndCellsShowTheRecords) {
  WatchModel();
  EXPECT_EQ(Model->rowCount(), 150);
  EXPECT_EQ(Model->columnCount(), 6);
  EXPECT_EQ(Model->headerData(1, Qt::Horizontal).toString(), "Name");
  EXPECT_EQ(Cell(0, Column("City")), kPolish);
  EXPECT_EQ(Cell(149, Column("Name")), "osoba 1149");
  EXPECT_EQ(Cell(149, Column("ID")), "150");
  EXPECT_EQ(Cell(70, Column("Name"), Qt::EditRole), "osoba 1070");
  EXPECT_EQ(Model->data(Model->index(0, Column("Active")), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(Model->data(Model->index(1, Column("Active")), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  // A boolean cell is drawn as a check box alone; a valid display value would put text beside it.
  EXPECT_FALSE(Model->data(Model->index(1, Column("Active")), Qt::DisplayRole).isValid());
  EXPECT_EQ(Model->data(Model->index(3, Column("ID")), Qt::TextAlignmentRole).toInt(),
            static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
  EXPECT_TRUE(Model->flags(Model->index(0, Column("Name"))) & Qt::ItemIsEditable);
  EXPECT_TRUE(Model->flags(Model->index(0, Column("Active"))) & Qt::ItemIsUserCheckable);
  EXPECT_EQ(Cell(5, Column("Notes")), "(Memo)");
  // Reading far and wide kept the dataset where it was, without events.
  EXPECT_EQ(Scrolls, 0);
  EXPECT_EQ(Data->RecNo(), 1);
  // Rows count from 0 and RecNo from 1, so record 1 is row 0.
  EXPECT_EQ(Model->CurrentRow(), 0);
}

TEST_F(DataSetModelTest, DataSetChangesBecomeModelSignals) {
  WatchModel();
  QSignalSpy inserted(Model.get(), &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(Model.get(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(Model.get(), &QAbstractItemModel::dataChanged);
  QSignalSpy reset(Model.get(), &QAbstractItemModel::modelReset);
  QSignalSpy current(Model.get(), &TDataSetModel::currentRowChanged);

  // From record 1 this lands on record 11, which is row 10. Each takeFirst below empties its spy
  // again, so a later count of 1 speaks for the latest step alone.
  Data->MoveBy(10);
  ASSERT_EQ(current.count(), 1);
  EXPECT_EQ(current.takeFirst().at(0).toInt(), 10);

  // Inserting shows the new row before the current one; cancelling removes it.
  Data->Insert();
  ASSERT_EQ(inserted.count(), 1);
  // Argument 1 of rowsInserted and rowsRemoved is the first affected row; argument 0 is the parent
  // index.
  EXPECT_EQ(inserted.takeFirst().at(1).toInt(), 10);
  EXPECT_EQ(Model->rowCount(), 151);
  Data->FieldByName("Name").SetAsString("nowa");
  EXPECT_EQ(Cell(10, Column("Name")), "nowa");
  // The unposted row pushes the record it was inserted before from row 10 to row 11.
  EXPECT_EQ(Cell(11, Column("Name")), "osoba 1010");
  Data->Cancel();
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed.takeFirst().at(1).toInt(), 10);
  EXPECT_EQ(Model->rowCount(), 150);

  // Appending shows it at the end; posting keeps the count.
  Data->Append();
  ASSERT_EQ(inserted.count(), 1);
  // The new row's index equals the old row count: rows 0 to 149 existed, so it is 150.
  EXPECT_EQ(inserted.takeFirst().at(1).toInt(), 150);
  Data->FieldByName("Name").SetAsString("ostatnia");
  Data->Post();
  EXPECT_EQ(Model->rowCount(), 151);
  EXPECT_EQ(Cell(150, Column("Name")), "ostatnia");
  EXPECT_EQ(Model->CurrentRow(), 150);

  // An edit shows in its row as it is typed.
  Data->SetRecNo(3);
  // Record 3 is row 2. Clearing here drops the signals of the earlier steps and of the move, so
  // what arrives next comes from the edit.
  changed.clear();
  Data->Edit();
  Data->FieldByName("Name").SetAsString("zmieniona");
  EXPECT_FALSE(changed.isEmpty());
  EXPECT_EQ(Cell(2, Column("Name")), "zmieniona");
  Data->Post();
  EXPECT_EQ(Cell(2, Column("Name")), "zmieniona");

  // Deleting removes the current row.
  Data->Delete();
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed.takeFirst().at(1).toInt(), 2);
  EXPECT_EQ(Model->rowCount(), 150);
  // "osoba 1002" stood in row 2 until it was renamed and deleted; the record behind it moves up.
  EXPECT_EQ(Cell(2, Column("Name")), "osoba 1003");

  // Another session's record shows after a refresh; closing and opening reset.
  TTableDataSet other(Folder.DirB, "people");
  other.Open();
  other.AppendRecord({TVariant(), TVariant("z innej sesji")});
  other.Close();
  Data->Refresh();
  EXPECT_EQ(Model->rowCount(), 151);
  Data->Close();
  EXPECT_EQ(Model->rowCount(), 0);
  Data->Open();
  EXPECT_EQ(Model->rowCount(), 151);
  // A lower bound, as the spy has counted since the start of the test and more than three resets
  // do no harm.
  EXPECT_GE(reset.count(), 3);
  EXPECT_EQ(Cell(150, Column("Name")), "z innej sesji");
}

TEST_F(DataSetModelTest, PaintingReadsCellsWithoutScrolling) {
  Data->MoveBy(40);
  QTableView view;
  view.setModel(Model.get());
  view.resize(500, 400);
  view.show();
  // Row 120 lies far below the first page and far from the current record 41, so painting has to
  // read records the dataset is not on.
  view.scrollTo(Model->index(120, 1));
  // grab renders the view at once, without waiting for a paint event.
  const QImage picture = view.grab().toImage();
  ASSERT_FALSE(picture.isNull());
  // The painted cells differ from the background: text was drawn.
  const QRect cell = view.visualRect(Model->index(120, 1));
  ASSERT_TRUE(cell.isValid());
  // visualRect is in viewport coordinates while the picture holds the whole view with its headers,
  // so the origin has to be shifted. Picture pixels are taken as widget pixels, which holds at a
  // device pixel ratio of 1.
  const QPoint origin = view.viewport()->mapTo(&view, cell.topLeft());
  bool inked = false;
  // Sampled near the top right corner, beyond the end of a short name; the insets here and in the
  // loops keep clear of the grid lines.
  const QRgb background = picture.pixel(origin.x() + cell.width() - 2, origin.y() + 1);
  for (int x = origin.x() + 2; x < origin.x() + cell.width() - 2 && !inked; ++x) {
    for (int y = origin.y() + 2; y < origin.y() + cell.height() - 2; ++y) {
      if (picture.pixel(x, y) != background) {
        inked = true;
        break;
      }
    }
  }
  EXPECT_TRUE(inked);
  EXPECT_EQ(Scrolls, 2);  // the MoveBy above only
  EXPECT_EQ(Data->RecNo(), 41);
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
}

TEST_F(DataSetModelTest, AFilteredTableShowsTheRecordsItsFilterPasses) {
  // Every other record, in the order of a secondary index: the rows are the
  // records First and Next walk, and the current row follows the dataset.
  Data->Close();
  // Index and filter are set while the dataset is closed, so they are in force when Open runs.
  Data->IndexNumber = 1;
  Data->Filterable = true;
  Data->SetFilter("Active=TRUE");
  Data->SetFiltered(true);
  Data->Open();
  std::vector<std::string> walked;
  // The dataset's own walk is the reference for the model's rows. It ends at Eof, so First has to
  // follow before CurrentRow can be 0.
  for (Data->First(); !Data->Eof(); Data->Next()) walked.push_back(Data->FieldByName("Name").AsString());
  ASSERT_EQ(walked.size(), 75U);
  Data->First();
  WatchModel();
  ASSERT_EQ(Model->rowCount(), 75);
  const int name = Column("Name");
  // Read from the last row up, against the direction of the walk, so the model cannot pass by
  // merely stepping forward.
  for (int row = Model->rowCount() - 1; row >= 0; --row) {
    EXPECT_EQ(Cell(row, name).toStdString(), walked[static_cast<std::size_t>(row)]) << "row " << row;
  }
  EXPECT_EQ(Model->CurrentRow(), 0);
  Data->MoveBy(40);
  EXPECT_EQ(Model->CurrentRow(), 40);
  Data->Last();
  EXPECT_EQ(Model->CurrentRow(), 74);
  EXPECT_EQ(Cell(74, name).toStdString(), walked.back());
}

TEST_F(DataSetModelTest, SetDataEditsAndPostsPolishText) {
  WatchModel();
  QSignalSpy failed(Model.get(), &TDataSetModel::editFailed);
  // setData moves the dataset to the row's record, edits and posts in one call: row 7 becomes
  // RecNo 8, and the dataset is back in browse state afterwards.
  ASSERT_TRUE(Model->setData(Model->index(7, Column("City")), kPolish));
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Data->RecNo(), 8);
  EXPECT_EQ(Data->FieldByName("City").AsString(), kPolishBytes);
  EXPECT_EQ(Cell(7, Column("City")), kPolish);

  // Row 1 was stored as false, so this really changes the value.
  ASSERT_TRUE(Model->setData(Model->index(1, Column("Active")), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(Data->FieldByName("Active").AsBoolean());
  EXPECT_EQ(Model->data(Model->index(1, Column("Active")), Qt::CheckStateRole).toInt(), Qt::Checked);

  // A refused value cancels the edit and leaves by the signal.
  EXPECT_FALSE(Model->setData(Model->index(4, Column("Age")), QString("dużo")));
  ASSERT_EQ(failed.count(), 1);
  EXPECT_TRUE(failed.takeFirst().at(0).toString().contains("is not a valid integer value"));
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
  // SetUp gives Age no value, so the empty text shows that nothing of the refused input was kept.
  EXPECT_EQ(Cell(4, Column("Age")), "");

  // Characters the code page lacks arrive as "?".
  ASSERT_TRUE(Model->setData(Model->index(4, Column("Name")), QString::fromUtf8("Ж и ą")));
  // Each character becomes one byte: the two Cyrillic letters turn into "?", while "ą" has a place
  // in the code page, 0xB9.
  EXPECT_EQ(Data->FieldByName("Name").AsString(), "? ? \xB9");
}

TEST(DataSetModelMemoryTest, MemoryDataSetThroughTheModel) {
  TMemoryDataSet data;
  data.FieldDefs().Add("Nazwa", TFieldType::ftString, 30);
  data.FieldDefs().Add("Ilosc", TFieldType::ftInteger);
  data.Open();
  data.FieldByName("Nazwa").SetDisplayLabel("Nazwa towaru");
  TDataSource source;
  source.SetDataSet(&data);
  TDataSetModel model;
  model.SetDataSource(&source);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(model.rowCount(), 0);
  for (int i = 0; i < 70; ++i) data.AppendRecord({TVariant("towar " + std::to_string(i)), TVariant(i)});
  EXPECT_EQ(model.rowCount(), 70);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Nazwa towaru");
  EXPECT_EQ(model.data(model.index(65, 1)).toString(), "65");
  // AppendRecord leaves the dataset at the end; First makes the insert below land in row 0.
  data.First();
  data.Insert();
  // The row counts before it is posted: 70 + 1.
  EXPECT_EQ(model.rowCount(), 71);
  data.FieldByName("Nazwa").SetAsString("pierwszy");
  data.Post();
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), "pierwszy");
  EXPECT_EQ(model.data(model.index(1, 0)).toString(), "towar 0");
  data.EmptyTable();
  EXPECT_EQ(model.rowCount(), 0);
  // Detached while the tester still watches, and before the source and the dataset go out of
  // scope.
  model.SetDataSource(nullptr);
}

}  // namespace
}  // namespace vl
