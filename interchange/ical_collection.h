// The iCalendar export of appointments: TVLiCalCollection loads the rows of
// an appointment query into TVlICalendar objects and joins their texts into
// one calendar.
//
// LoadFromDataSet reads every row of DataSet (from the first) into a new
// item whose calendar holds UTC times (IsFromVCard): Summary, Description,
// Location, Categories from the same-named columns (required); DateStart
// (start date and time, local) and LastModified converted to UTC with the
// zone's offset at that moment; PrivateChecked; UID when the column exists;
// Duration; the alarm columns (ical_alarm.h).  The moment of the load
// becomes every item's DTSTAMP.  A row that cannot be read is left out and
// the others still load; after the last row a load with such a row reports
// "Wystąpiły błędy podczas eksportu spotkań!" through OnError (the caller
// shows it as an error box) and answers false.
//
// BuildText: no items, empty text; one item, its text with header and
// footer; several, one calendar: the first item's text with the header, the
// others as events (WhichComponent 1) in the given short mode, the last
// with the footer.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "interchange/icalendar.h"

namespace orvane {
class TDataSet;
}

namespace vl {

class TVlMobileCollectionBaseItem {
 public:
  virtual ~TVlMobileCollectionBaseItem() = default;
  int Tag = 0;
  virtual QString GetLuid() const { return QString(); }
  virtual void SetLuid(const QString&) {}
};

class TVlMobileCollectionBase {
 public:
  virtual ~TVlMobileCollectionBase() = default;
  int Counter = 0;
  int Count() const { return static_cast<int>(Items_.size()); }
  // Empties the collection and zeroes the counter.
  void Clear();

 protected:
  std::vector<std::unique_ptr<TVlMobileCollectionBaseItem>> Items_;
};

class TVLiCalCollectionItem : public TVlMobileCollectionBaseItem {
 public:
  explicit TVLiCalCollectionItem(bool shortMode);
  TVlICalendar& Calendar() { return Calendar_; }
  QString GetLuid() const override { return Calendar_.Luid; }
  void SetLuid(const QString& luid) override { Calendar_.Luid = luid; }

 private:
  TVlICalendar Calendar_;
};

class TVLiCalCollection : public TVlMobileCollectionBase {
 public:
  using TErrorEvent = std::function<void(const QString& message)>;

  static inline const QString kLoadErrorText = QStringLiteral("Wystąpiły błędy podczas eksportu spotkań!");

  orvane::TDataSet* DataSet = nullptr;
  // The short mode of new items.
  bool ShortMode = false;
  // The names given to the last load (kept, not otherwise used).
  QStringList FieldNames;
  TErrorEvent OnError;

  TVLiCalCollectionItem* Add();
  TVLiCalCollectionItem* Items(int index) const;

  // FieldNames: ";"-separated, taken when not blank (the list emptied first
  // when clearNames); clearFirst empties the collection first.
  bool LoadFromDataSet(const QString& fieldNames, bool clearFirst, bool clearNames);
  QString BuildText(bool shortMode);

 private:
  void LoadRow(TVlICalendar& calendar, double stamp);
};

}  // namespace vl
