// The dataset popup menu over an engine table of three rows: OnPopup runs
// first, one item per row (made anew each time), choosing an item moves the
// dataset to its record and tells OnSelectMenuItem; a missing field is shown,
// not thrown.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include <memory>
#include <string>

#include "dbengine/sql/tests/dataset_fixture.h"
#include "foundation/controls/db_popup_menu.h"
#include "foundation/controls/tests/dialog_closer.h"

namespace vl {
namespace {

using namespace orvane;
using namespace orvane::dataset_tests;

class DBPopupMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto fields = LayOut({Column("id", dtInteger, 0, stAutoInc), Column("contact_calc", dtString, 60)});
    Folder.CreateTable("addresses", fields, {IndexOn(fields, "", {1}, true)});
    Data = std::make_unique<TTableDataSet>(Folder.DirA, "addresses");
    Data->Open();
    // The third in Windows-1250, with an ampersand.
    for (const std::string text : {"anna@example.org", "+48 600 100 200", "\xA3ukasz & s-ka"}) {
      Data->Append();
      Data->FieldByName("contact_calc").SetAsString(text);
      Data->Post();
    }
    Data->First();
  }

  TEngineFolder Folder;
  std::unique_ptr<TTableDataSet> Data;
};

TEST_F(DBPopupMenuTest, ItemsAreTheRowsAndChoosingOneMovesTheDataSet) {
  TDBPopupMenu menu;
  menu.SetDataField(QStringLiteral("contact_calc"));
  int popups = 0;
  menu.OnPopup = [&](TDBPopupMenu& sender) {
    ++popups;
    EXPECT_EQ(&sender, &menu);
    sender.SetDataSet(Data.get());  // the owner fills the menu's dataset here
  };
  QAction* chosen = nullptr;
  int recordThen = 0;
  menu.OnSelectMenuItem = [&](QAction* item) {
    chosen = item;
    recordThen = Data->RecNo();
  };
  for (int round = 1; round <= 2; ++round) {
    menu.popup(QPoint(10, 10));
    EXPECT_EQ(popups, round);
    const QList<QAction*> items = menu.actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("anna@example.org"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("+48 600 100 200"));
    EXPECT_EQ(items[2]->text(), QString::fromUtf8("Łukasz && s-ka"));
    items[1]->trigger();
    EXPECT_EQ(chosen, items[1]);
    EXPECT_EQ(recordThen, 2);
    EXPECT_EQ(Data->FieldByName("contact_calc").AsString(), "+48 600 100 200");
    menu.hide();
  }
}

TEST_F(DBPopupMenuTest, AMissingFieldIsShownAndLeavesNoItems) {
  TDBPopupMenu menu;
  menu.SetDataSet(Data.get());
  menu.SetDataField(QStringLiteral("no_such_field"));
  test::DialogCloser closer;
  menu.popup(QPoint(10, 10));
  EXPECT_TRUE(QTest::qWaitFor([&closer] { return closer.Texts.size() == 1; }));
  EXPECT_TRUE(menu.actions().isEmpty());
  menu.hide();

  // A freed dataset is forgotten.
  Data.reset();
  EXPECT_EQ(menu.DataSet(), nullptr);
}

}  // namespace
}  // namespace vl
