// Components (ownership, names, free notifications, the loading bracket) and
// the dataset layer's value type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/core/conversion_error.h"
#include "dbengine/core/database_error.h"
#include "dbengine/sql/component.h"
#include "dbengine/sql/memory_dataset.h"
#include "dbengine/sql/variant.h"

namespace orvane {
namespace {

// Exercises ownership, naming, free notifications and delayed opening through a probe component,
// then the conversions of the variant type. A probe notes in Heard what its virtual methods are
// told and adds its tag to this list as it dies, so a test can compare whole sequences of events.
// The tests of the process share the list, which is why the one that reads it clears it first.
std::vector<std::string> Freed;

class TProbe : public TComponent {
 public:
  TProbe(TComponent* Owner, std::string Tag) : TComponent(Owner), Tag_(std::move(Tag)) {}
  ~TProbe() override {
    // Called while the object is still a TProbe: once this body ends, virtual calls from the base
    // destructor no longer reach the overrides below.
    BeginDestroy();
    Freed.push_back(Tag_);
  }
  TComponent* Watched = nullptr;
  std::vector<std::string> Heard;

 protected:
  void Notification(TComponent& Component, TOperation Operation) override {
    Heard.push_back((Operation == TOperation::opInsert ? "+" : "-") + Component.Name());
    // Matched by address and dropped on removal, so the pointer does not dangle once the watched
    // component is gone.
    if (Operation == TOperation::opRemove && &Component == Watched) Watched = nullptr;
  }
  void Loaded() override { Heard.push_back("loaded " + Tag_); }

 private:
  std::string Tag_;
};

TEST(ComponentTest, OwnerFreesItsComponentsLastFirst) {
  Freed.clear();
  {
    TProbe owner(nullptr, "owner");
    new TProbe(&owner, "a");
    auto* b = new TProbe(&owner, "b");
    new TProbe(&owner, "c");
    delete b;
    EXPECT_EQ(owner.ComponentCount(), 2u);
  }
  // The explicit delete also takes b out of the owner's list. The owner's tag precedes c and a
  // because its destructor body runs before the base class frees what it owns.
  EXPECT_EQ(Freed, (std::vector<std::string>{"b", "owner", "c", "a"}));
}

TEST(ComponentTest, NamesAreUniqueWithinAnOwnerWithoutRegardToCase) {
  TProbe owner(nullptr, "owner");
  auto* first = new TProbe(&owner, "1");
  first->SetName("Tabela");
  auto* second = new TProbe(&owner, "2");
  EXPECT_THROW(second->SetName("TABELA"), EDatabaseError);
  second->SetName("Zapytanie");
  EXPECT_EQ(owner.FindComponent("tabela"), first);
  EXPECT_EQ(owner.FindComponent("zapytanie"), second);
  // Bare signs, since the owner hears of a component from its constructor, before it has a name;
  // naming it later sends nothing.
  EXPECT_EQ(owner.Heard, (std::vector<std::string>{"+", "+"}));
}

TEST(ComponentTest, FreeNotificationsReachBothSides) {
  TProbe watcher(nullptr, "watcher");
  auto* watched = new TProbe(nullptr, "watched");
  watched->SetName("obserwowany");
  watcher.Watched = watched;
  watcher.FreeNotification(watched);
  delete watched;
  EXPECT_EQ(watcher.Watched, nullptr);
  EXPECT_EQ(watcher.Heard, (std::vector<std::string>{"-obserwowany"}));
}

TEST(ComponentTest, DatasetOpensWhenLoadingEnds) {
  TProbe form(nullptr, "form");
  auto* data = new TMemoryDataSet(&form);
  data->FieldDefs().Add("Nazwa", TFieldType::ftString, 10);
  form.BeginLoading();
  // Within its owner's loading bracket the request is held back until EndLoading.
  data->SetActive(true);
  EXPECT_FALSE(data->Active());
  form.EndLoading();
  EXPECT_TRUE(data->Active());
  EXPECT_EQ(form.Heard.back(), "loaded form");
}

TEST(VariantTest, ConversionsBetweenKinds) {
  EXPECT_EQ(TVariant(3.5).AsInteger(), 4);
  // Halves round away from zero: rounding to even would give -2 here.
  EXPECT_EQ(TVariant(-2.5).AsLargeInt(), -3);
  EXPECT_EQ(TVariant("42").AsInteger(), 42);
  EXPECT_EQ(TVariant("1.25").AsFloat(), 1.25);
  // Currency is held in ten-thousandths: 12.5 * 10000 = 125000.
  EXPECT_EQ(TVariant("12.5").AsCurrency(), 125000);
  EXPECT_EQ(TVariant::FromCurrency(125000).AsString(), "12.5");
  EXPECT_EQ(TVariant(true).AsString(), "True");
  EXPECT_TRUE(TVariant("TRUE").AsBoolean());
  EXPECT_EQ(TVariant("2024-02-29 10:30:00").AsString(), "2024-02-29 10:30:00");
  EXPECT_EQ(TVariant::FromDateTime(TVariant("2024-02-29").AsDateTime()).AsString(), "2024-02-29");
  EXPECT_EQ(TVariant::Null().AsString(), "");
  // An unassigned value converts to 0, while Null is refused below.
  EXPECT_EQ(TVariant().AsInteger(), 0);
  EXPECT_THROW(TVariant("abc").AsInteger(), EConvertError);
  EXPECT_THROW(TVariant::Null().AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(TVariant(std::int64_t{1} << 40).AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(TVariant(std::vector<TVariant>{TVariant(1)}).AsString(), EVariantTypeCastError);
  const TVariant pair(std::vector<TVariant>{TVariant(1), TVariant("a")});
  EXPECT_EQ(pair.ArrayCount(), 2u);
  EXPECT_EQ(pair.Item(1).AsString(), "a");
  // Integer and float compare by value, but a boolean never equals the number 1 here, nor Null an
  // unassigned value.
  EXPECT_EQ(TVariant(2), TVariant(2.0));
  EXPECT_FALSE(TVariant(1) == TVariant(true));
  EXPECT_FALSE(TVariant::Null() == TVariant());
}

}  // namespace
}  // namespace orvane
