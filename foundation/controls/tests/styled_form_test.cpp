// The styled form and the memory table helper: black borders on a TVlForm's
// own TVlComboBoxes only (checked on a grab()), a panel that leaves its styler
// when it goes, and SyncToDataSet writing a memory table into an engine table
// (deletions, updates, inserts with the auto-increment key left to the table,
// a key twice, an empty source), read back after the caller posts.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QVBoxLayout>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/sql/tests/dataset_fixture.h"
#include "foundation/controls/vl_form.h"
#include "foundation/controls/vl_memory_data.h"
#include "foundation/controls/vl_styled_controls.h"
#include "foundation/controls/vl_stylers.h"

namespace vl {
namespace {

using namespace orvane;
using namespace orvane::dataset_tests;

bool BlackFrame(QWidget& Widget) {
  const QImage shot = Widget.grab().toImage();
  const int right = shot.width() - 1;
  const int bottom = shot.height() - 1;
  for (const QPoint p : {QPoint(0, 0), QPoint(right / 2, 0), QPoint(0, bottom / 2), QPoint(right, bottom / 2),
                         QPoint(right / 2, bottom)}) {
    if (shot.pixelColor(p) != QColor(Qt::black)) return false;
  }
  return true;
}

TEST(StyledFormTest, OnlyTheFormsOwnStyledComboBoxesGetBlackBorders) {
  TVlComboBox* own[3] = {};
  QComboBox* plain = nullptr;
  TVlComboBox* nested = nullptr;
  TVlForm form(nullptr, [&](TVlForm& f) {
    auto* layout = new QVBoxLayout(&f);
    auto* panel = new TVlPanel(&f);
    auto* inner = new QVBoxLayout(panel);
    for (TVlComboBox*& combo : own) {
      combo = new TVlComboBox(panel);
      inner->addWidget(combo);
    }
    plain = new QComboBox(&f);
    layout->addWidget(panel);
    layout->addWidget(plain);
    // A form of its own inside this one keeps its combo boxes.
    auto* child = new TVlForm(&f);
    child->setWindowFlags(Qt::Widget);
    nested = new TVlComboBox(child);
    layout->addWidget(child);
  });
  auto* later = new TVlComboBox(&form);
  form.layout()->addWidget(later);
  form.resize(240, 220);
  form.show();
  for (TVlComboBox* combo : own) {
    EXPECT_EQ(combo->BorderColor(), QColor(Qt::black));
    EXPECT_TRUE(BlackFrame(*combo));
  }
  EXPECT_FALSE(nested->BorderColor().isValid());
  EXPECT_FALSE(later->BorderColor().isValid());
  EXPECT_FALSE(BlackFrame(*later));
  EXPECT_FALSE(BlackFrame(*plain));
}

TEST(StyledFormTest, APanelLeavesItsStylerWhenItGoes) {
  TVlStyler styler;
  styler.SetStyle(QStringLiteral("Office 2019 White"));
  auto panel = std::make_unique<TVlPanel>();
  TVlPanel other;
  panel->SetStyler(&styler);
  other.SetStyler(&styler);
  EXPECT_EQ(styler.Controls(), (QList<QWidget*>{panel.get(), &other}));
  panel.reset();
  EXPECT_EQ(styler.Controls(), QList<QWidget*>{&other});
  other.SetStyler(nullptr);
  EXPECT_TRUE(styler.Controls().isEmpty());
}

class SyncToDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto fields = LayOut({Column("invitation_id", dtInteger, 0, stAutoInc), Column("person", dtString, 40),
                                Column("status", dtInteger)});
    Folder.CreateTable("invitations", fields, {IndexOn(fields, "", {1}, true)});
    Dest = std::make_unique<TTableDataSet>(Folder.DirA, "invitations");
    Dest->Open();
    for (const char* person : {"Anna", "Piotr", "Ewa"}) {  // keys 1, 2, 3
      Dest->Append();
      Dest->FieldByName("person").SetAsString(person);
      Dest->FieldByName("status").SetAsInteger(0);
      Dest->Post();
    }
    Source.FieldDefs().Add("invitation_id", TFieldType::ftInteger);
    Source.FieldDefs().Add("person", TFieldType::ftString, 40);
    Source.FieldDefs().Add("status", TFieldType::ftInteger);
    Source.Open();
  }

  void Row(const TVariant& Key, const std::string& Person, int Status) {
    Source.AppendRecord({Key, TVariant(Person), TVariant(Status)});
  }

  // The table's rows as "key:person:status", read again after posting.
  std::vector<std::string> Rows() {
    if (Dest->State() != TDataSetState::dsBrowse) Dest->Post();
    TTableDataSet check(Folder.DirA, "invitations");
    check.Open();
    std::vector<std::string> rows;
    for (check.First(); !check.Eof(); check.Next()) {
      rows.push_back(check.FieldByName("invitation_id").AsString() + ":" + check.FieldByName("person").AsString() +
                     ":" + check.FieldByName("status").AsString());
    }
    return rows;
  }

  TEngineFolder Folder;
  std::unique_ptr<TTableDataSet> Dest;
  TVlMemoryData Source;
};

TEST_F(SyncToDataSetTest, DeletesUpdatesAndInsertsByKey) {
  Row(TVariant(3), "Ewa", 2);             // updated
  Row(TVariant::Null(), "Zofia", 1);      // new: the table gives the key
  Row(TVariant(1), "Anna", 1);            // updated
  Source.SyncToDataSet(*Dest, "invitation_id");  // key 2 goes
  EXPECT_EQ(Dest->State(), TDataSetState::dsEdit);  // the last row is left to the caller
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:Anna:1", "3:Ewa:2", "4:Zofia:1"}));
}

TEST_F(SyncToDataSetTest, AKeyTwiceWritesOneRowAndTheSecondWins) {
  Row(TVariant(2), "Piotr", 1);
  Row(TVariant(2), "Paweł", 5);
  Source.SyncToDataSet(*Dest, "invitation_id");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"2:Paweł:5"}));
}

TEST_F(SyncToDataSetTest, AnEmptySourceDeletesEveryRow) {
  Source.SyncToDataSet(*Dest, "invitation_id");
  EXPECT_TRUE(Rows().empty());
}

TEST_F(SyncToDataSetTest, NewRowsIntoAnEmptyTable) {
  Source.SyncToDataSet(*Dest, "invitation_id");
  Dest->Close();
  Dest->Open();
  Row(TVariant(7), "Jan", 3);
  Row(TVariant(8), "Ola", 4);
  Source.SyncToDataSet(*Dest, "invitation_id");
  EXPECT_EQ(Dest->State(), TDataSetState::dsInsert);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"4:Jan:3", "5:Ola:4"}));
}

}  // namespace
}  // namespace vl
