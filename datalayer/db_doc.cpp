/*
 * Opens a database connection and then the datasets of a group in item order, and undoes the whole
 * group when one item fails. Open goes through Connect and OpenItem, and both turn standard
 * exceptions into false; CloseAll is the shared way back for a failed Open and for Close. Active_
 * describes the group, whereas the loops ask each dataset for its own state, since a dataset may
 * be opened or closed outside the group.
 */
#include "datalayer/db_doc.h"

#include <exception>

#include "datalayer/busy_cursor.h"

namespace vl {

void TDBDocItem::SetPrepare(bool Value) {
  // Without a dataset the flag is accepted in advance; SetDataSet clears it if a non-query arrives
  // later.
  Prepare_ = Value && (DataSet() == nullptr || dynamic_cast<orvane::TORVANEQuery*>(DataSet()) != nullptr);
}

void TDBDocItem::SetDataSet(orvane::TDataSet* Value) {
  TDataSetGroupItem::SetDataSet(Value);
  if (Value != nullptr && dynamic_cast<orvane::TORVANEQuery*>(Value) == nullptr) Prepare_ = false;
}

TDBDoc::TDBDoc(orvane::TComponent* Owner) : orvane::TComponent(Owner) {}

TDBDoc::~TDBDoc() { BeginDestroy(); }

void TDBDoc::SetActive(bool Value) {
  if (Value) {
    Open();
  } else {
    Close();
  }
}

void TDBDoc::SetDatabase(orvane::TORVANEDatabase* Value) {
  Database_ = Value;
  // Asks to be told when the database is destroyed, so that Notification can null the plain
  // pointer held here.
  if (Value != nullptr) FreeNotification(Value);
}

void TDBDoc::Notification(orvane::TComponent& Component, orvane::TOperation Operation) {
  orvane::TComponent::Notification(Component, Operation);
  if (Operation != orvane::TOperation::opRemove) return;
  if (&Component == Database_) Database_ = nullptr;
  Items_.DataSetFreed(Component);
}

bool TDBDoc::Connect() {
  if (Database_ == nullptr || SessionName_.empty()) return false;
  try {
    if (!Database_->Connected()) {
      Database_->SetSessionName(SessionName_);
      Database_->Open();
    }
    return Database_->Connected();
  } catch (const std::exception&) {
    return false;
  }
}

bool TDBDoc::OpenItem(TDBDocItem& Item) {
  orvane::TDataSet* dataSet = Item.DataSet();
  // An item without a dataset counts as a success, so it still gets its OnProgress call.
  if (dataSet == nullptr || dataSet->Active()) return true;
  try {
    if (auto* engineDataSet = dynamic_cast<orvane::TORVANEDBDataSet*>(dataSet)) {
      // Both names are given before Prepare and Open, which need to know the connection they work
      // on.
      engineDataSet->SetSessionName(SessionName_);
      engineDataSet->SetDatabaseName(Database_->DatabaseName());
    }
    if (auto* query = dynamic_cast<orvane::TORVANEQuery*>(dataSet); query != nullptr && Item.Prepare()) {
      query->Prepare();
    }
    if (Item.AutoOpen()) {
      // The guard's scope ends with this block, so the handler returns even when Open throws.
      const TDetachedAfterScroll detached(*dataSet);
      dataSet->Open();
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool TDBDoc::Open() {
  if (Active_) return true;
  const TBusyCursor busy;
  if (!Connect()) return false;
  Fire(BeforeOpen);
  bool result = true;
  for (int index = 0; index < Items_.Count(); ++index) {
    if (!OpenItem(Items_.Items(index))) {
      // Called directly because Close does nothing while Active_ is still false. Errors are
      // dropped, as the false result already reports the failure. Datasets that were open before
      // this call are closed as well.
      CloseAll(false);
      result = false;
      break;
    }
    if (OnProgress) OnProgress(*this, index);
  }
  Active_ = result;
  Fire(AfterOpen);
  return result;
}

void TDBDoc::CloseAll(bool Raise) {
  std::exception_ptr first;
  for (int index = 0; index < Items_.Count(); ++index) {
    orvane::TDataSet* dataSet = Items_.Items(index).DataSet();
    if (dataSet == nullptr || !dataSet->Active()) continue;
    // Each close has its own try, so that one failure does not keep the remaining datasets or the
    // connection open.
    try {
      dataSet->Close();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  try {
    if (Database_ != nullptr) Database_->Close();
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  // Cleared before the rethrow, so the group counts as closed even when the caller gets an
  // exception.
  Active_ = false;
  if (Raise && first) std::rethrow_exception(first);
}

void TDBDoc::Close() {
  if (Active_) CloseAll(true);
}

void TDBDoc::Refresh() {
  for (int index = 0; index < Items_.Count(); ++index) {
    orvane::TDataSet* dataSet = Items_.Items(index).DataSet();
    if (dataSet == nullptr || !dataSet->Active()) continue;
    const TDetachedAfterScroll detached(*dataSet);
    try {
      if (dynamic_cast<orvane::TORVANEQuery*>(dataSet) != nullptr) {
        dataSet->Close();
        dataSet->Open();
      } else {
        dataSet->Refresh();
      }
    } catch (const std::exception&) {
    }
  }
}

void TDBDoc::FlushBuffers() {
  for (int index = 0; index < Items_.Count(); ++index) {
    // The cast also gives null for an item without a dataset, so one test covers both cases.
    auto* dataSet = dynamic_cast<orvane::TORVANEDataSet*>(Items_.Items(index).DataSet());
    if (dataSet != nullptr && dataSet->Active() && dataSet->CanModify()) dataSet->FlushBuffers();
  }
}

}  // namespace vl
