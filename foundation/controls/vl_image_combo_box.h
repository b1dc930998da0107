// TVlImageComboBox: picks a row of a small dictionary table (a category, a
// type) by its picture and name and writes the row's key into a field of the
// edited record.
//
// Contract:
// - Items: "(Brak)" (no choice, no picture) first, then one per dictionary
//   row from LookupSource's dataset, in its order: LookupDisplay as text,
//   PictureField as the index into Images (no picture when null or outside
//   the list).  RefreshItems rebuilds them and selects the edited record's
//   choice: the first item whose text is the dictionary's LookupDisplay for
//   the record's DataField key; "(Brak)" for a null key, a key the dictionary
//   lacks, and without a DataSource; nothing when no item has that text.  The
//   dictionary dataset is left after its last row.  The control does not
//   follow record changes by itself: its owner calls RefreshItems.
// - UpdateDataField runs when the user chooses an item: without a DataSource
//   nothing; "(Brak)" (or no selection) writes null, any other item the key
//   of the first dictionary row with the item's text.  The edited dataset
//   must be in edit or insert state; a failure of the write is shown to the
//   user, never thrown.
// - Data sources belong to the caller; a freed one is forgotten.
#pragma once

#include <QComboBox>
#include <QString>

#include "dbengine/sql/data_link.h"
#include "dbengine/sql/data_source.h"

namespace vl {

class TVlImageList;

class TVlImageComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TVlImageComboBox(QWidget* Parent = nullptr);

  const QString& DataField() const { return DataField_; }
  void SetDataField(const QString& Value) { DataField_ = Value; }
  orvane::TDataSource* DataSource() const { return DataLink_.DataSource(); }
  void SetDataSource(orvane::TDataSource* Value) { DataLink_.SetDataSource(Value); }
  const QString& LookupDisplay() const { return LookupDisplay_; }
  void SetLookupDisplay(const QString& Value) { LookupDisplay_ = Value; }
  const QString& LookupField() const { return LookupField_; }
  void SetLookupField(const QString& Value) { LookupField_ = Value; }
  orvane::TDataSource* LookupSource() const { return LookupLink_.DataSource(); }
  void SetLookupSource(orvane::TDataSource* Value) { LookupLink_.SetDataSource(Value); }
  const QString& PictureField() const { return PictureField_; }
  void SetPictureField(const QString& Value) { PictureField_ = Value; }
  TVlImageList* Images() const { return Images_; }
  void SetImages(TVlImageList* Value);

  void RefreshItems();
  // The first item with exactly this text, -1 when none.
  int IndexOfText(const QString& Text) const;
  void UpdateDataField();
  void AddLookupItems(orvane::TDataSet* DataSet, const QString& DisplayField, const QString& PictureIndexField);
  // The item's index into Images, -1 for none.
  int ItemImageIndex(int Index) const;

 private:
  void AddImageItem(const QString& Text, int ImageIndex);
  orvane::TDataSet* LookupDataSet() const;

  QString DataField_;
  QString LookupDisplay_;
  QString LookupField_;
  QString PictureField_;
  TVlImageList* Images_ = nullptr;
  orvane::TDataLink DataLink_;
  orvane::TDataLink LookupLink_;
};

}  // namespace vl
