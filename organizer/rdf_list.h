// TRDFList: the feeds of the summary page, fetched all at once.
//
// RetrieveAll starts every feed's fetch (a feed already fetching reports when
// its running fetch ends) and sets Retrieving until every feed has reported
// once; then OnRetrieve fires.  A list without feeds reports at once.
// Clear frees every feed (a fetching one detaches its thread) and ends a
// retrieval that was under way without a report.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "organizer/rdf_feed.h"

namespace vl {

class TRDFList {
 public:
  using TNotifyEvent = std::function<void(TRDFList& sender)>;

  TRDFList() = default;
  TRDFList(const TRDFList&) = delete;
  TRDFList& operator=(const TRDFList&) = delete;
  ~TRDFList() = default;

  // A new feed owned by the list.
  TRDF* Add();
  TRDF* Items(int index) const { return Feeds_.at(static_cast<std::size_t>(index)).get(); }
  int Count() const { return static_cast<int>(Feeds_.size()); }
  void Clear();
  // BuildHTML of every feed.
  void Rebuild();
  void RetrieveAll();
  bool Retrieving() const { return Retrieving_; }

  TNotifyEvent OnRetrieve;

 private:
  void FeedRetrieved();
  void Finish();

  std::vector<std::unique_ptr<TRDF>> Feeds_;
  bool Retrieving_ = false;
  int Answered_ = 0;
};

}  // namespace vl
