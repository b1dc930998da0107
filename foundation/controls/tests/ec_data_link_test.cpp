// The event-hooking data link: the ten hooked events reach the link after
// the form's own handlers, several links chain, and releasing links in any
// order takes out only each link's own hook (nothing calls a freed link).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/sql/data_source.h"
#include "dbengine/sql/memory_dataset.h"
#include "foundation/controls/ec_data_link.h"

namespace vl {
namespace {

using namespace orvane;

using TLog = std::vector<std::string>;

// A link that writes "<name>:<event>" for every hooked event it hears, after
// the handler it chained to.
class TRecordingLink : public TECDataLink {
 public:
  TRecordingLink(std::string Name, TLog& Log) : Name_(std::move(Name)), Log_(Log) {}

 protected:
// Each hooked event: chain to the base, then note it.
#define RECORD_EVENT(Event)                  \
  void DataSet##Event(TDataSet& D) override { \
    TECDataLink::DataSet##Event(D);          \
    Note(#Event);                            \
  }
  RECORD_EVENT(BeforePost)
  RECORD_EVENT(AfterPost)
  RECORD_EVENT(AfterCancel)
  RECORD_EVENT(BeforeDelete)
  RECORD_EVENT(AfterDelete)
  RECORD_EVENT(BeforeEdit)
  RECORD_EVENT(BeforeInsert)
  RECORD_EVENT(AfterEdit)
  RECORD_EVENT(AfterInsert)
  RECORD_EVENT(BeforeCancel)
#undef RECORD_EVENT

 private:
  void Note(const char* Event) { Log_.push_back(Name_ + ":" + Event); }

  std::string Name_;
  TLog& Log_;
};

const std::vector<std::string> kEvents = {"BeforePost", "AfterPost",   "AfterCancel", "BeforeDelete",
                                          "AfterDelete", "BeforeEdit", "BeforeInsert", "AfterEdit",
                                          "AfterInsert", "BeforeCancel"};

class ECDataLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Data.FieldDefs().Add("folder_id", TFieldType::ftInteger);
    Data.FieldDefs().Add("folder_name", TFieldType::ftString, 30);
    Data.Open();
    for (int id = 1; id <= 3; ++id) Data.AppendRecord({TVariant(id), TVariant("folder")});
    Source.SetDataSet(&Data);
    // The form's own handlers.
    std::map<std::string, TDataSet::TNotifyEvent TDataSet::*> slots = {
        {"BeforePost", &TDataSet::BeforePost},     {"AfterPost", &TDataSet::AfterPost},
        {"AfterCancel", &TDataSet::AfterCancel},   {"BeforeDelete", &TDataSet::BeforeDelete},
        {"AfterDelete", &TDataSet::AfterDelete},   {"BeforeEdit", &TDataSet::BeforeEdit},
        {"BeforeInsert", &TDataSet::BeforeInsert}, {"AfterEdit", &TDataSet::AfterEdit},
        {"AfterInsert", &TDataSet::AfterInsert},   {"BeforeCancel", &TDataSet::BeforeCancel}};
    for (const auto& [name, slot] : slots) {
      Data.*slot = [this, event = name](TDataSet&) { Log.push_back("form:" + event); };
    }
  }

  // Runs every hooked event once: edit-post, edit-cancel, insert-post,
  // insert-cancel, delete.
  void RunEvents() {
    Data.First();
    Data.Edit();
    Data.FieldByName("folder_name").SetAsString("x");
    Data.Post();
    Data.Edit();
    Data.Cancel();
    Data.Insert();
    Data.FieldByName("folder_id").SetAsInteger(99);
    Data.Post();
    Data.Insert();
    Data.Cancel();
    Data.Delete();
  }

  // The entries of Log that belong to Who, without the prefix.
  std::vector<std::string> EventsOf(const std::string& Who) const {
    std::vector<std::string> events;
    for (const std::string& entry : Log) {
      if (entry.rfind(Who + ":", 0) == 0) events.push_back(entry.substr(Who.size() + 1));
    }
    return events;
  }

  TMemoryDataSet Data;
  TDataSource Source;
  TLog Log;
};

TEST_F(ECDataLinkTest, TenEventsReachTheLinkRightAfterTheFormsHandlers) {
  TRecordingLink link("link", Log);
  link.SetDataSource(&Source);
  ASSERT_EQ(link.HookedDataSet(), &Data);
  RunEvents();

  // Every form entry is followed at once by the link's entry of that event.
  ASSERT_FALSE(Log.empty());
  ASSERT_EQ(Log.size() % 2, 0u);
  for (std::size_t i = 0; i < Log.size(); i += 2) {
    ASSERT_EQ(Log[i].rfind("form:", 0), 0u) << i;
    EXPECT_EQ(Log[i + 1], "link:" + Log[i].substr(5));
  }
  const std::vector<std::string> expected = {
      "BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeEdit", "AfterEdit", "BeforeCancel",
      "AfterCancel", "BeforeInsert", "AfterInsert", "BeforePost", "AfterPost", "BeforeInsert",
      "AfterInsert", "BeforeCancel", "AfterCancel", "BeforeDelete", "AfterDelete"};
  EXPECT_EQ(EventsOf("link"), expected);
  for (const std::string& event : kEvents) {
    EXPECT_NE(std::find(expected.begin(), expected.end(), event), expected.end()) << event;
  }
}

TEST_F(ECDataLinkTest, DeactivationPutsTheFormsHandlersBackAndReopeningHooksAgain) {
  TRecordingLink link("link", Log);
  link.SetDataSource(&Source);
  Data.Close();
  EXPECT_EQ(link.HookedDataSet(), nullptr);
  Data.Open();
  EXPECT_EQ(link.HookedDataSet(), &Data);
  Source.SetEnabled(false);
  EXPECT_EQ(link.HookedDataSet(), nullptr);
  Log.clear();
  RunEvents();
  EXPECT_TRUE(EventsOf("link").empty());
  EXPECT_EQ(EventsOf("form").size(), 18u);
}

TEST_F(ECDataLinkTest, AnotherDataSetOnTheSourceIsHookedInsteadOfTheFirst) {
  TMemoryDataSet other;
  other.FieldDefs().Add("folder_id", TFieldType::ftInteger);
  other.FieldDefs().Add("folder_name", TFieldType::ftString, 30);
  other.Open();
  other.AppendRecord({TVariant(7), TVariant("inny")});
  TRecordingLink link("link", Log);
  link.SetDataSource(&Source);
  Source.SetDataSet(&other);
  EXPECT_EQ(link.HookedDataSet(), &other);
  Log.clear();
  RunEvents();  // on the first dataset: the form's handlers alone
  EXPECT_TRUE(EventsOf("link").empty());
  other.Edit();
  other.Post();
  EXPECT_EQ(EventsOf("link"), (std::vector<std::string>{"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}));
}

TEST_F(ECDataLinkTest, TwoLinksReleasedInEitherOrderLeaveTheRestOfTheChain) {
  for (const bool firstGoesFirst : {true, false}) {
    SCOPED_TRACE(firstGoesFirst ? "first hooked released first" : "last hooked released first");
    Log.clear();
    auto first = std::make_unique<TRecordingLink>("first", Log);
    auto second = std::make_unique<TRecordingLink>("second", Log);
    first->SetDataSource(&Source);
    second->SetDataSource(&Source);
    RunEvents();
    EXPECT_EQ(EventsOf("first").size(), 18u);
    EXPECT_EQ(EventsOf("second").size(), 18u);
    // The chain runs form, first, second for each event.
    EXPECT_EQ(std::vector<std::string>(Log.begin(), Log.begin() + 3),
              (std::vector<std::string>{"form:BeforeEdit", "first:BeforeEdit", "second:BeforeEdit"}));

    // One link goes; the other and the form's handlers still hear everything.
    std::unique_ptr<TRecordingLink>& gone = firstGoesFirst ? first : second;
    const std::string stays = firstGoesFirst ? "second" : "first";
    const std::string left = firstGoesFirst ? "first" : "second";
    gone.reset();
    Log.clear();
    RunEvents();
    EXPECT_TRUE(EventsOf(left).empty());
    EXPECT_EQ(EventsOf(stays).size(), 18u);
    EXPECT_EQ(EventsOf("form").size(), 18u);

    // Then the other: only the form's handlers remain, as they were.
    (firstGoesFirst ? second : first).reset();
    Log.clear();
    RunEvents();
    EXPECT_EQ(Log.size(), 18u);
    EXPECT_EQ(EventsOf("form").size(), 18u);
  }
}

TEST_F(ECDataLinkTest, AFreedDataSetIsNotTouchedAndTheLinkGoesQuiet) {
  auto data = std::make_unique<TMemoryDataSet>();
  data->FieldDefs().Add("folder_id", TFieldType::ftInteger);
  data->Open();
  TDataSource source;
  source.SetDataSet(data.get());
  TRecordingLink link("link", Log);
  link.SetDataSource(&source);
  EXPECT_EQ(link.HookedDataSet(), data.get());
  data.reset();
  EXPECT_EQ(link.HookedDataSet(), nullptr);
  EXPECT_FALSE(link.Active());
}

}  // namespace
}  // namespace vl
