// Scaffolding of the grid tests: the records A (10), B (20), C (30) and
// D (40) of a memory dataset (a name first, the integer key second, so that
// only KeyField finds the key; then a boolean and any further columns), and
// a grid of type TGrid over them in a shown window, keeping Keys.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/sql/data_source.h"
#include "dbengine/sql/memory_dataset.h"
#include "foundation/key_list.h"

namespace vl::grid_tests {

inline std::vector<int> KeysOf(const TKeyList& List) {
  std::vector<int> keys;
  for (int i = 0; i < List.Count(); ++i) keys.push_back(List.Items(i));
  return keys;
}

template <typename TGrid>
class TGridFixture : public ::testing::Test {
 protected:
  struct TColumn {
    std::string Name;
    orvane::TFieldType Type;
    int Size = 0;
  };

  // Opens the dataset with the four records (Columns: name, key, flag and
  // further ones; Values: each record's values after name and key) and
  // shows a grid of Size over it with KeyField set to the key column.
  void ShowRecords(const std::vector<TColumn>& Columns, const std::vector<std::vector<orvane::TVariant>>& Values,
                   QSize Size) {
    for (const TColumn& column : Columns) Data.FieldDefs().Add(column.Name, column.Type, column.Size);
    Data.Open();
    const char* names[] = {"A", "B", "C", "D"};
    for (int i = 0; i < 4; ++i) {
      std::vector<orvane::TVariant> record = {orvane::TVariant(names[i]), orvane::TVariant((i + 1) * 10)};
      for (const orvane::TVariant& value : Values[static_cast<std::size_t>(i)]) record.push_back(value);
      Data.AppendRecord(record);
    }
    Data.First();
    Source.SetDataSet(&Data);
    Window = std::make_unique<QWidget>();
    Window->resize(Size);
    Grid = new TGrid(Window.get());
    Grid->setGeometry(QRect(QPoint(0, 0), Size));
    Grid->SetDataSource(&Source);
    Grid->SetKeyField(Columns[1].Name);
    Grid->SetKeyList(&Keys);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  }
  void TearDown() override {
    Window.reset();
    Source.SetDataSet(nullptr);
  }

  QString Current() { return QString::fromStdString(Data.Fields()[0]->AsString()); }
  int Column(const char* Name) {
    for (int c = 0; c < Grid->Model().columnCount(); ++c) {
      if (Grid->Model().FieldAt(c)->FieldName() == Name) return c;
    }
    return -1;
  }
  QPoint CellCentre(int Row, int Column) { return Grid->visualRect(Grid->Model().index(Row, Column)).center(); }

  orvane::TMemoryDataSet Data;
  orvane::TDataSource Source;
  TKeyList Keys;
  std::unique_ptr<QWidget> Window;
  TGrid* Grid = nullptr;
};

}  // namespace vl::grid_tests
