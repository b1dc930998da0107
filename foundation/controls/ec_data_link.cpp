#include "foundation/controls/ec_data_link.h"

#include <utility>

namespace vl {

using orvane::TDataSet;

// One hooked event: the link it calls (nullptr once the link took its hook
// out) and the handler that was there before.
struct TECDataLink::THook {
  TECDataLink* Link = nullptr;
  int Slot = 0;
  TDataSet::TNotifyEvent Saved;
};

// The handler installed in the dataset.  Its type lets a link recognise its
// own hook and other links' hooks in the chain.
class TECDataLink::THookHandler {
 public:
  explicit THookHandler(std::shared_ptr<THook> Hook) : Hook_(std::move(Hook)) {}
  const std::shared_ptr<THook>& Hook() const { return Hook_; }
  void operator()(TDataSet& DataSet) const;

 private:
  std::shared_ptr<THook> Hook_;
};

namespace {

struct TEventSlot {
  TDataSet::TNotifyEvent TDataSet::*Event;
};

constexpr std::array<TEventSlot, TECDataLink::kHookedEventCount> kEventSlots = {{
    {&TDataSet::BeforePost}, {&TDataSet::AfterPost}, {&TDataSet::AfterCancel},
    {&TDataSet::BeforeDelete}, {&TDataSet::AfterDelete}, {&TDataSet::BeforeEdit},
    {&TDataSet::BeforeInsert}, {&TDataSet::AfterEdit}, {&TDataSet::AfterInsert},
    {&TDataSet::BeforeCancel},
}};

}  // namespace

void TECDataLink::THookHandler::operator()(TDataSet& DataSet) const {
  // The handler object may be replaced while it runs (a link unhooking):
  // keep the hook alive and touch nothing of this object afterwards.
  const std::shared_ptr<THook> hook = Hook_;
  if (hook->Link == nullptr) {
    const TDataSet::TNotifyEvent saved = hook->Saved;
    if (saved) saved(DataSet);
    return;
  }
  TECDataLink& link = *hook->Link;
  switch (hook->Slot) {
    case 0: link.DataSetBeforePost(DataSet); break;
    case 1: link.DataSetAfterPost(DataSet); break;
    case 2: link.DataSetAfterCancel(DataSet); break;
    case 3: link.DataSetBeforeDelete(DataSet); break;
    case 4: link.DataSetAfterDelete(DataSet); break;
    case 5: link.DataSetBeforeEdit(DataSet); break;
    case 6: link.DataSetBeforeInsert(DataSet); break;
    case 7: link.DataSetAfterEdit(DataSet); break;
    case 8: link.DataSetAfterInsert(DataSet); break;
    default: link.DataSetBeforeCancel(DataSet); break;
  }
}

TECDataLink::~TECDataLink() { Unhook(); }

void TECDataLink::ActiveChanged() {
  if (Active()) {
    if (TDataSet* dataSet = DataSet()) Hook(*dataSet);
  } else {
    Unhook();
  }
}

void TECDataLink::Hook(TDataSet& DataSet) {
  Unhook();
  for (int slot = 0; slot < kHookedEventCount; ++slot) {
    TDataSet::TNotifyEvent& event = DataSet.*kEventSlots[static_cast<std::size_t>(slot)].Event;
    auto hook = std::make_shared<THook>();
    hook->Link = this;
    hook->Slot = slot;
    hook->Saved = std::move(event);
    event = THookHandler(hook);
    Hooks_[static_cast<std::size_t>(slot)] = std::move(hook);
  }
  HookedDataSet_ = &DataSet;
}

void TECDataLink::Unhook() {
  TDataSet* dataSet = std::exchange(HookedDataSet_, nullptr);
  for (int slot = 0; slot < kHookedEventCount; ++slot) {
    const std::shared_ptr<THook> mine = std::move(Hooks_[static_cast<std::size_t>(slot)]);
    if (!mine) continue;
    mine->Link = nullptr;
    if (dataSet == nullptr || dataSet->Destroying()) continue;
    // Walk the chain of hooks from the dataset's handler down and splice our
    // own out; a handler that is no hook ends the walk (the program replaced
    // the chain there, and our hook now only passes calls on).
    TDataSet::TNotifyEvent* place = &(dataSet->*kEventSlots[static_cast<std::size_t>(slot)].Event);
    while (*place) {
      const auto* handler = place->target<THookHandler>();
      if (handler == nullptr) break;
      if (handler->Hook() == mine) {
        *place = mine->Saved;
        break;
      }
      place = &handler->Hook()->Saved;
    }
  }
}

void TECDataLink::CallSaved(int Slot, TDataSet& DataSet) {
  const std::shared_ptr<THook> hook = Hooks_[static_cast<std::size_t>(Slot)];
  if (!hook) return;
  const TDataSet::TNotifyEvent saved = hook->Saved;
  if (saved) saved(DataSet);
}

void TECDataLink::DataSetBeforePost(TDataSet& DataSet) { CallSaved(0, DataSet); }
void TECDataLink::DataSetAfterPost(TDataSet& DataSet) { CallSaved(1, DataSet); }
void TECDataLink::DataSetAfterCancel(TDataSet& DataSet) { CallSaved(2, DataSet); }
void TECDataLink::DataSetBeforeDelete(TDataSet& DataSet) { CallSaved(3, DataSet); }
void TECDataLink::DataSetAfterDelete(TDataSet& DataSet) { CallSaved(4, DataSet); }
void TECDataLink::DataSetBeforeEdit(TDataSet& DataSet) { CallSaved(5, DataSet); }
void TECDataLink::DataSetBeforeInsert(TDataSet& DataSet) { CallSaved(6, DataSet); }
void TECDataLink::DataSetAfterEdit(TDataSet& DataSet) { CallSaved(7, DataSet); }
void TECDataLink::DataSetAfterInsert(TDataSet& DataSet) { CallSaved(8, DataSet); }
void TECDataLink::DataSetBeforeCancel(TDataSet& DataSet) { CallSaved(9, DataSet); }

}  // namespace vl
