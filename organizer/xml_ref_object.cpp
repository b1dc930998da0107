#include "organizer/xml_ref_object.h"

namespace vl {
namespace {

// The objects whose count reached 0 while another destruction ran on this
// thread; the outermost Release destroys them in turn.
thread_local std::vector<TRefObject*>* PendingDestruction = nullptr;

}  // namespace

void TRefObject::Release() noexcept {
  if (--RefCount_ > 0) return;
  if (PendingDestruction != nullptr) {
    PendingDestruction->push_back(this);
    return;
  }
  std::vector<TRefObject*> pending{this};
  PendingDestruction = &pending;
  while (!pending.empty()) {
    TRefObject* object = pending.back();
    pending.pop_back();
    delete object;
  }
  PendingDestruction = nullptr;
}

}  // namespace vl
