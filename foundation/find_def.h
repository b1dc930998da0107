// Search definitions: what the multi-criteria search may search in one
// section.  A TFindDef holds the criteria (TFindDefItem, in the order the
// search dialog lists them) and the key column that identifies a hit.  The
// component only holds and stores the data; the search itself lives in the
// program shell.
//
// Stored form (SaveToText / LoadFromText), UTF-8 text in the program's form
// description style:
//
//   object <Name>
//     Filter = '<text>'
//     FindDefs = <
//       item
//         ConditionType = fctText
//         Criterion = 'Temat'
//         FieldNames = 'subject'
//         Filter = ''
//         Mask = ''
//         MaxLength = 0
//         TableName = 'tasks'
//         IsNumber = False
//       end>
//     ResultField = 'task_id'
//     FindDefs = < ... >
//   end
//
// Every property of an item is always written.  The collection is written
// twice under the same name (the published property, then the stored copy);
// reading a "FindDefs" clears the collection and reads it, so the last copy
// wins.  Strings are quoted with ' (doubled inside); characters below the
// blank are written as #<code> between quoted parts ('a'#10'b').  Loading
// text that does not follow this form raises EVelmoError naming the line and
// leaves the definition unchanged.
#pragma once

#include <cstdint>

#include <QList>
#include <QString>

namespace vl {

enum TFindConditionType : std::uint8_t { fctDate = 0, fctSize = 1, fctText = 2, fctStatus = 3 };

struct TFindDefItem {
  TFindConditionType ConditionType = fctText;
  QString Criterion;
  QString FieldNames;
  QString Filter;
  QString Mask;
  int MaxLength = 0;
  QString TableName;
  bool IsNumber = false;

  bool operator==(const TFindDefItem&) const = default;
};

class TFindDefCollect {
 public:
  TFindDefItem& Add();
  int Count() const { return static_cast<int>(items_.size()); }
  // Index outside 0 .. Count()-1 throws std::out_of_range.
  TFindDefItem& Items(int index);
  const TFindDefItem& Items(int index) const;
  TFindDefItem& operator[](int index) { return Items(index); }
  const TFindDefItem& operator[](int index) const { return Items(index); }
  void Clear() { items_.clear(); }
  void Delete(int index);

  bool operator==(const TFindDefCollect&) const = default;

 private:
  QList<TFindDefItem> items_;
};

class TFindDef {
 public:
  QString Name;
  QString Filter;  // stored, not used by the search
  QString ResultField;

  TFindDefCollect& FindDefs() { return findDefs_; }
  const TFindDefCollect& FindDefs() const { return findDefs_; }
  // Copies the given collection's items.
  void SetFindDefs(const TFindDefCollect& items) { findDefs_ = items; }

  TFindDefItem& operator[](int index) { return findDefs_[index]; }
  const TFindDefItem& operator[](int index) const { return findDefs_[index]; }

  QString SaveToText() const;
  void LoadFromText(const QString& text);

 private:
  TFindDefCollect findDefs_;
};

}  // namespace vl
