/*
 * Owns the feeds and starts their fetches together; each feed's report raises one counter, and the
 * report that brings it to the feed count ends the round and fires OnRetrieve.
 */
#include "organizer/rdf_list.h"

namespace vl {

TRDF* TRDFList::Add() {
  Feeds_.push_back(std::make_unique<TRDF>());
  return Feeds_.back().get();
}

void TRDFList::Clear() {
  Feeds_.clear();
  Retrieving_ = false;
}

void TRDFList::Rebuild() {
  for (const auto& feed : Feeds_) feed->BuildHTML();
}

void TRDFList::RetrieveAll() {
  Retrieving_ = true;
  Answered_ = 0;
  if (Feeds_.empty()) return Finish();
  for (const auto& feed : Feeds_) {
    feed->OnRetrieve = [this](TRDF&) { FeedRetrieved(); };
    feed->Retrieve();
  }
}

void TRDFList::FeedRetrieved() {
  if (++Answered_ == Count()) Finish();
}

void TRDFList::Finish() {
  Retrieving_ = false;
  if (OnRetrieve) {
    // The copy stays alive if the handler assigns OnRetrieve.
    const TNotifyEvent handler = OnRetrieve;
    handler(*this);
  }
}

}  // namespace vl
