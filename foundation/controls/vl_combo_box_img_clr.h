// TVlComboBoxImgClr: a combo box whose items show a 15 x 15 picture of an
// image list, a 15 x 15 colour square and a text; TVlDBComboBoxImgClr fills
// one from a dataset (the categories of tasks and appointments).
//
// Contract:
// - Every item carries a TObjectItem (picture index, -1 for none; text; colour)
//   kept with the item, so it goes when the item goes.
// - DrawItem paints one item into a rectangle, for the list and the closed box
//   alike: the rectangle filled with the highlight colour when selected, else
//   white; with items, the top-left 15 x 15 pixels of the picture (the image
//   list's entry drawn over white, copied opaque: transparent parts show
//   white) at the rectangle's top-left corner; the colour square 16 pixels
//   right of it; the text at 40, 2 from the corner.  The closed box draws its
//   current item as selected while it has the focus.
// - TVlDBComboBoxImgClr::RefreshItems, only with a dataset in DataSource and an
//   ImageList: "(Brak)" (no picture, white), then one item per row from the
//   first (the dataset is opened when closed): PictureIndexField (-1 when
//   null), ColorField (white when null; stored as 0x00BBGGRR) and TextField.
//   Otherwise it keeps the items as they are.  The combo box starts with a
//   data source of its own, which the owner normally replaces; data sources
//   of the owner belong to it, and a freed one is forgotten.
#pragma once

#include <cstdint>

#include <QColor>
#include <QComboBox>
#include <QMetaType>
#include <QString>

#include "dbengine/sql/data_link.h"
#include "dbengine/sql/data_source.h"

namespace vl {

class TVlImageList;

struct TObjectItem {
  int PictureIndex = -1;
  QString Text;
  QColor Color;
};

// A colour as the tables store it (0x00BBGGRR).
QColor ColorFromStored(std::int64_t Value);

class TVlComboBoxImgClr : public QComboBox {
  Q_OBJECT

 public:
  static constexpr int kSquare = 15;

  explicit TVlComboBoxImgClr(QWidget* Parent = nullptr);

  TVlImageList* ImageList() const { return ImageList_; }
  void SetImageList(TVlImageList* Value) { ImageList_ = Value; }
  int ItemHeight() const { return ItemHeight_; }
  void SetItemHeight(int Value);

  void AddItem(int PictureIndex, const QColor& Color, const QString& Text);
  // The first item whose record's text is exactly Text, -1 when none.
  int IndexOfText(const QString& Text) const;
  TObjectItem Item(int Index) const;
  void DrawItem(QPainter& Painter, int Index, const QRect& Rect, bool Selected) const;

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  TVlImageList* ImageList_ = nullptr;
  int ItemHeight_ = 16;
};

class TVlDBComboBoxImgClr : public TVlComboBoxImgClr {
  Q_OBJECT

 public:
  explicit TVlDBComboBoxImgClr(QWidget* Parent = nullptr);

  const QString& TextField() const { return TextField_; }
  void SetTextField(const QString& Value) { TextField_ = Value; }
  const QString& ColorField() const { return ColorField_; }
  void SetColorField(const QString& Value) { ColorField_ = Value; }
  const QString& PictureIndexField() const { return PictureIndexField_; }
  void SetPictureIndexField(const QString& Value) { PictureIndexField_ = Value; }
  orvane::TDataSource* DataSource() const { return Link_.DataSource(); }
  void SetDataSource(orvane::TDataSource* Value) { Link_.SetDataSource(Value); }

  void RefreshItems();

 private:
  QString TextField_;
  QString ColorField_;
  QString PictureIndexField_;
  orvane::TDataSource OwnSource_;
  orvane::TDataLink Link_;
};

}  // namespace vl

Q_DECLARE_METATYPE(vl::TObjectItem)
