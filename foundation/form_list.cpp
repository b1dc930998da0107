/*
 * Keeps an ordered list of object pointers, each paired with a connection to that object's
 * destroyed signal, which runs Forget so that no dangling pointer stays listed.
 */
#include "foundation/form_list.h"

namespace vl {

TFormList::~TFormList() {
  // The lambda in Add captures this, so a form that outlives the list must not call it.
  for (const Entry& entry : entries_) QObject::disconnect(entry.Connection);
}

int TFormList::Add(QObject* form) {
  if (form == nullptr) return -1;
  const QMetaObject::Connection connection =
      QObject::connect(form, &QObject::destroyed, [this](QObject* gone) { Forget(gone); });
  entries_.append(Entry{form, connection});
  return GetCount() - 1;
}

int TFormList::Remove(QObject* form) {
  for (int i = 0; i < GetCount(); ++i) {
    if (entries_[i].Form == form) {
      QObject::disconnect(entries_[i].Connection);
      entries_.removeAt(i);
      return i;
    }
  }
  return -1;
}

QObject* TFormList::GetItem(int index) const {
  return index >= 0 && index < GetCount() ? entries_[index].Form : nullptr;
}

void TFormList::Forget(QObject* form) {
  // Counting down keeps removals from shifting entries still unchecked.
  for (int i = GetCount() - 1; i >= 0; --i) {
    if (entries_[i].Form == form) {
      QObject::disconnect(entries_[i].Connection);
      entries_.removeAt(i);
    }
  }
}

}  // namespace vl
