/*
 * Turns the rows of a dataset into calendar objects and joins their texts into one iCalendar text.
 * LoadFromDataSet walks the rows, has Add append an item and LoadRow fill it; BuildText later asks
 * the calendars for their texts in item order. Both work on the inherited Items_, so a load
 * without clearFirst adds to what an earlier load left there.
 */
#include "interchange/ical_collection.h"

#include <exception>

#include <QDateTime>

#include "dbengine/sql/dataset.h"
#include "foundation/date_time_value.h"
#include "interchange/dataset_values.h"

namespace vl {

void TVlMobileCollectionBase::Clear() {
  Items_.clear();
  Counter = 0;
}

TVLiCalCollectionItem::TVLiCalCollectionItem(bool shortMode) {
  // LoadRow stores UTC values; without this flag the calendar would convert them from local time a
  // second time when writing.
  Calendar_.IsFromVCard = true;
  Calendar_.ShortMode = shortMode;
}

TVLiCalCollectionItem* TVLiCalCollection::Add() {
  Items_.push_back(std::make_unique<TVLiCalCollectionItem>(ShortMode));
  return static_cast<TVLiCalCollectionItem*>(Items_.back().get());
}

TVLiCalCollectionItem* TVLiCalCollection::Items(int index) const {
  return static_cast<TVLiCalCollectionItem*>(Items_.at(static_cast<std::size_t>(index)).get());
}

void TVLiCalCollection::LoadRow(TVlICalendar& calendar, double stamp) {
  orvane::TDataSet& row = *DataSet;
  calendar.Summary = ColumnText(&RequiredColumn(row, "Summary"));
  calendar.SetDescription(ColumnText(&RequiredColumn(row, "Description")));
  calendar.Location = ColumnText(&RequiredColumn(row, "Location"));
  calendar.Categories = ColumnText(&RequiredColumn(row, "Categories"));
  // Converted before it is split into day and time, because the day can change: 00:30 on 5 May at
  // UTC+2 is 22:30 on 4 May.
  const double start = LocalValueToUTC(ColumnDateTime(&RequiredColumn(row, "DateStart")));
  calendar.SetDateStart(start);
  calendar.SetTimeStart(start);
  calendar.PrivateChecked = ColumnBoolean(&RequiredColumn(row, "PrivateChecked"));
  const orvane::TField& lastModified = RequiredColumn(row, "LastModified");
  if (ColumnHasValue(&lastModified)) {
    const double modified = LocalValueToUTC(ColumnDateTime(&lastModified));
    calendar.SetLastModifiedDate(modified);
    calendar.SetLastModifiedTime(modified);
  }
  if (const orvane::TField* uid = OptionalColumn(row, "UID")) calendar.UID = ColumnText(uid);
  // Must follow the start setters, since the end is computed from the stored start.
  calendar.SetDuration(ColumnDateTime(&RequiredColumn(row, "Duration")));
  calendar.SetDateStamp(stamp);
  calendar.SetTimeStamp(stamp);
  calendar.AlarmComponent().AssignFromDataSet(row);
}

bool TVLiCalCollection::LoadFromDataSet(const QString& fieldNames, bool clearFirst, bool clearNames) {
  if (!fieldNames.trimmed().isEmpty()) {
    if (clearNames) FieldNames.clear();
    FieldNames += fieldNames.split(u';');
  }
  if (clearFirst) Clear();
  if (DataSet == nullptr) return true;
  const double stamp = ValueOfDateTime(QDateTime::currentDateTimeUtc());
  bool failed = false;
  DataSet->First();
  while (!DataSet->Eof()) {
    TVLiCalCollectionItem* item = Add();
    try {
      LoadRow(item->Calendar(), stamp);
    } catch (const std::exception&) {
      // The failed item is still the last one, so removing the last removes exactly the
      // half-filled calendar.
      Items_.pop_back();
      failed = true;
    }
    DataSet->Next();
  }
  if (failed && OnError) OnError(kLoadErrorText);
  return !failed;
}

QString TVLiCalCollection::BuildText(bool shortMode) {
  QString text;
  for (int i = 0; i < Count(); ++i) {
    TVlICalendar& calendar = Items(i)->Calendar();
    const bool last = i == Count() - 1;
    if (i == 0) {
      text += calendar.BuildText(true, last);
      continue;
    }
    // The mode is lent for this one text and put back afterwards; WhichComponent stays 1.
    const bool ownShortMode = calendar.ShortMode;
    calendar.ShortMode = shortMode;
    calendar.WhichComponent = 1;
    text += calendar.BuildText(false, last);
    calendar.ShortMode = ownShortMode;
  }
  return text;
}

}  // namespace vl
