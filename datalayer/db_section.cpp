/*
 * Opens and closes the datasets of a section as a unit and keeps one optional bookmark per item
 * for returning to a position. Opening ends by saving bookmarks and closing begins by freeing
 * them. The bookmark methods do nothing while Active_ is false, so the order in which Open and
 * Close change that flag matters.
 */
#include "datalayer/db_section.h"

#include <exception>

#include "datalayer/busy_cursor.h"

namespace vl {

TDBSection::TDBSection(orvane::TComponent* Owner) : orvane::TComponent(Owner) {}

TDBSection::~TDBSection() { BeginDestroy(); }

void TDBSection::SetActive(bool Value) {
  if (Value) {
    Open();
  } else {
    Close();
  }
}

void TDBSection::Notification(orvane::TComponent& Component, orvane::TOperation Operation) {
  orvane::TComponent::Notification(Component, Operation);
  if (Operation == orvane::TOperation::opRemove) Items_.DataSetFreed(Component);
}

bool TDBSection::Open() {
  if (Active_) return true;
  const TBusyCursor busy;
  Fire(BeforeOpen);
  bool result = true;
  for (int index = 0; index < Items_.Count(); ++index) {
    TDBSectionItem& item = Items_.Items(index);
    orvane::TDataSet* dataSet = item.DataSet();
    // Items without a dataset, without AutoOpen or with a dataset already open pass as successes
    // and still report progress.
    if (dataSet != nullptr && item.AutoOpen() && !dataSet->Active()) {
      try {
        dataSet->Open();
      } catch (const std::exception&) {
      }
      // The dataset's state decides rather than the exception, so an Open that returns quietly
      // without opening is caught too.
      if (!dataSet->Active()) {
        CloseDataSets();
        result = false;
        break;
      }
    }
    if (OnProgress) OnProgress(*this, index);
  }
  // Must precede SaveBookmarks, which returns at once while the section is inactive.
  Active_ = result;
  if (result) SaveBookmarks();
  Fire(AfterOpen);
  return result;
}

void TDBSection::CloseDataSets() {
  for (int index = 0; index < Items_.Count(); ++index) {
    TDBSectionItem& item = Items_.Items(index);
    // Cleared directly, because FreeBookmarks would do nothing here: both callers arrive with
    // Active_ false.
    item.SetSavedBookmark(std::nullopt);
    // Datasets of items without AutoOpen are left open, as the section did not open them.
    if (item.AutoOpen() && item.DataSet() != nullptr && item.DataSet()->Active()) item.DataSet()->Close();
  }
}

void TDBSection::Close() {
  if (!Active_) return;
  // Has to run before Active_ is cleared, or it would return without freeing anything.
  FreeBookmarks();
  Active_ = false;
  CloseDataSets();
}

void TDBSection::Refresh() {
  for (int index = 0; index < Items_.Count(); ++index) {
    orvane::TDataSet* dataSet = Items_.Items(index).DataSet();
    if (dataSet == nullptr || !dataSet->Active()) continue;
    if (dataSet->CanModify()) {
      // Exceptions are not caught in this loop: a failure reaches the caller, the later items stay
      // unrefreshed and OnRefresh is not fired.
      dataSet->Refresh();
    } else {
      dataSet->Close();
      dataSet->Open();
    }
  }
  Fire(OnRefresh);
}

void TDBSection::SaveBookmarks() {
  if (!Active_) return;
  FreeBookmarks();
  for (int index = 0; index < Items_.Count(); ++index) {
    TDBSectionItem& item = Items_.Items(index);
    if (item.DataSet() != nullptr && item.DataSet()->Active()) item.SetSavedBookmark(item.DataSet()->Bookmark());
  }
}

void TDBSection::RestoreBookmarks() {
  if (!Active_) return;
  for (int index = 0; index < Items_.Count(); ++index) {
    TDBSectionItem& item = Items_.Items(index);
    orvane::TDataSet* dataSet = item.DataSet();
    const std::optional<orvane::TBookmark>& bookmark = item.SavedBookmark();
    if (dataSet != nullptr && dataSet->Active() && bookmark && !bookmark->empty() &&
        dataSet->BookmarkValid(*bookmark)) {
      dataSet->GotoBookmark(*bookmark);
    }
  }
  // Bookmarks serve once; a second restore needs a new SaveBookmarks first.
  FreeBookmarks();
}

void TDBSection::FreeBookmarks() {
  if (!Active_) return;
  for (int index = 0; index < Items_.Count(); ++index) Items_.Items(index).SetSavedBookmark(std::nullopt);
}

}  // namespace vl
