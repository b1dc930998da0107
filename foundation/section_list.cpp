/*
 * Keeps an ordered list of borrowed section pointers and copies their fields to and from numbered
 * storage keys. Saving writes a section under its position, and loading overwrites the objects
 * already at those positions, so the list must be filled before LoadFromStorage. As Assign copies
 * pointers, a load through one list also shows in others that hold the same sections.
 */
#include "foundation/section_list.h"

#include <limits>

#include "foundation/xml_app_storage.h"

namespace vl {

void TSectionList::Assign(const TSectionList& source) {
  if (&source == this) return;
  items_ = source.items_;
}

int TSectionList::Add(TSection* section) {
  items_.append(section);
  return GetCount() - 1;
}

void TSectionList::Exchange(int index1, int index2) {
  if (index1 < 0 || index2 < 0 || index1 >= GetCount() || index2 >= GetCount()) return;
  items_.swapItemsAt(index1, index2);
}

void TSectionList::LoadFromStorage() {
  if (AppStorage == nullptr) return;
  TVlStoragePathScope scope(*AppStorage, AppStoragePath);
  for (int n = 0; n < GetCount(); ++n) {
    const QString number = QString::number(n);
    const QString sectionKey = QStringLiteral("Section") + number;
    if (!AppStorage->ValueStored(sectionKey)) continue;
    const std::int64_t type = AppStorage->ReadInteger(sectionKey, 0);
    // Checked in 64 bits before the cast and before a field is touched, so a bad number also
    // leaves the caption, visibility and picture as they were.
    if (type < sectSummary || type > sectSMS) continue;
    TSection* section = items_[n];
    if (section == nullptr) continue;
    section->SectionType = static_cast<TVelmoSection>(type);
    // Once the section number is accepted, missing companions reset their fields to the defaults
    // given here instead of keeping the old values.
    section->Caption = AppStorage->ReadString(QStringLiteral("Caption") + number, QString());
    section->Visible = AppStorage->ReadBoolean(QStringLiteral("Visible") + number, true);
    const std::int64_t image = AppStorage->ReadInteger(QStringLiteral("ImageIndex") + number, -1);
    // A number that does not fit, such as -5 or 3000000000, becomes -1, no picture.
    section->ImageIndex = image >= -1 && image <= std::numeric_limits<int>::max() ? static_cast<int>(image) : -1;
  }
}

void TSectionList::SaveToStorage() {
  if (AppStorage == nullptr) return;
  TVlStoragePathScope scope(*AppStorage, AppStoragePath);
  for (int n = 0; n < GetCount(); ++n) {
    const TSection* section = items_[n];
    // A null entry writes nothing but still uses up its number, so later sections keep their
    // positions.
    if (section == nullptr) continue;
    const QString number = QString::number(n);
    AppStorage->WriteInteger(QStringLiteral("Section") + number, section->SectionType);
    AppStorage->WriteString(QStringLiteral("Caption") + number, section->Caption);
    AppStorage->WriteBoolean(QStringLiteral("Visible") + number, section->Visible);
    AppStorage->WriteInteger(QStringLiteral("ImageIndex") + number, section->ImageIndex);
  }
}

}  // namespace vl
