/*
 * Implements a combo box that paints its items itself, and a variant that fills it from a dataset.
 * AddItem stores a record with each item, Item reads it back, and DrawItem paints from it both for
 * the popup list, through the item delegate, and for the closed box, through paintEvent. The
 * dataset variant builds its items in RefreshItems, which the owner has to call again once the
 * image list, data source and field names are set.
 */
#include "foundation/controls/vl_combo_box_img_clr.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>

#include "foundation/controls/dataset_model.h"
#include "foundation/controls/form_support.h"
#include "foundation/controls/image_list.h"

namespace vl {
namespace {

// addItem keeps its user data under Qt::UserRole, so Item has to read the same role to get the
// record back.
constexpr int kItemRole = Qt::UserRole;
constexpr int kColorLeft = 16;
constexpr int kTextLeft = 40;
constexpr int kTextTop = 2;

// Paints the list's items through the combo box's DrawItem.
class TItemDelegate : public QStyledItemDelegate {
 public:
  explicit TItemDelegate(TVlComboBoxImgClr* Combo) : QStyledItemDelegate(Combo), Combo_(Combo) {}

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    Painter->save();
    Combo_->DrawItem(*Painter, Index.row(), Option.rect, (Option.state & QStyle::State_Selected) != 0);
    Painter->restore();
  }
  // The base class measures the item's text, and the 40 pixels that picture and colour square take
  // up at its left are added to that width.
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    return QSize(QStyledItemDelegate::sizeHint(Option, Index).width() + kTextLeft, Combo_->ItemHeight());
  }

 private:
  TVlComboBoxImgClr* Combo_;
};

std::string FieldName(const QString& Name) { return Name.toStdString(); }

}  // namespace

QColor ColorFromStored(std::int64_t Value) {
  // Red is in the lowest byte: 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
  return QColor(static_cast<int>(Value & 0xFF), static_cast<int>((Value >> 8) & 0xFF),
                static_cast<int>((Value >> 16) & 0xFF));
}

// ---- TVlComboBoxImgClr

TVlComboBoxImgClr::TVlComboBoxImgClr(QWidget* Parent) : QComboBox(Parent) {
  setItemDelegate(new TItemDelegate(this));
}

void TVlComboBoxImgClr::SetItemHeight(int Value) {
  ItemHeight_ = Value;
  update();
}

void TVlComboBoxImgClr::AddItem(int PictureIndex, const QColor& Color, const QString& Text) {
  // The text is stored twice: as the item's own text, which the size hint measures, and in the
  // record, which DrawItem paints.
  addItem(Text, QVariant::fromValue(TObjectItem{PictureIndex, Text, Color}));
}

TObjectItem TVlComboBoxImgClr::Item(int Index) const {
  return itemData(Index, kItemRole).value<TObjectItem>();
}

int TVlComboBoxImgClr::IndexOfText(const QString& Text) const {
  for (int i = 0; i < count(); ++i) {
    if (Item(i).Text == Text) return i;
  }
  return -1;
}

void TVlComboBoxImgClr::DrawItem(QPainter& Painter, int Index, const QRect& Rect, bool Selected) const {
  Painter.fillRect(Rect, Selected ? palette().color(QPalette::Highlight) : QColor(Qt::white));
  // The background is filled before this test, so a box without a current item still shows a clean
  // field.
  if (count() == 0 || Index < 0 || Index >= count()) return;
  const TObjectItem item = Item(Index);
  if (item.PictureIndex != -1 && ImageList_ != nullptr && item.PictureIndex < ImageList_->Count()) {
    QImage bitmap(ImageList_->Width(), ImageList_->Height(), QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    QPainter onBitmap(&bitmap);
    onBitmap.drawImage(0, 0, ImageList_->Image(item.PictureIndex));
    onBitmap.end();
    Painter.drawImage(Rect.topLeft(), bitmap, QRect(0, 0, kSquare, kSquare));
  }
  // From the left edge the picture takes pixels 0 to 14, the colour square 16 to 30, and the text
  // starts at 40.
  Painter.fillRect(QRect(Rect.left() + kColorLeft, Rect.top(), kSquare, kSquare), item.Color);
  Painter.setPen(palette().color(Selected ? QPalette::HighlightedText : QPalette::Text));
  Painter.setFont(font());
  Painter.drawText(QRect(Rect.left() + kTextLeft, Rect.top() + kTextTop, Rect.width() - kTextLeft,
                         Rect.height() - kTextTop),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, item.Text);
}

void TVlComboBoxImgClr::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // Text and icon are blanked so that the style draws just the frame and arrow, and DrawItem
  // supplies the content.
  option.currentText.clear();
  option.currentIcon = QIcon();
  style()->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, this);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  DrawItem(painter, currentIndex(), field, hasFocus());
}

// ---- TVlDBComboBoxImgClr

TVlDBComboBoxImgClr::TVlDBComboBoxImgClr(QWidget* Parent) : TVlComboBoxImgClr(Parent) {
  Link_.SetDataSource(&OwnSource_);
  RefreshItems();
}

void TVlDBComboBoxImgClr::RefreshItems() {
  orvane::TDataSet* rows = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  // This test comes before clear, so a missing dataset or image list leaves the present items
  // untouched.
  if (rows == nullptr || ImageList() == nullptr) return;
  clear();
  AddItem(-1, Qt::white, NoChoiceText());
  if (!rows->Active()) rows->Open();
  orvane::TField& picture = rows->FieldByName(FieldName(PictureIndexField_));
  orvane::TField& color = rows->FieldByName(FieldName(ColorField_));
  orvane::TField& text = rows->FieldByName(FieldName(TextField_));
  for (rows->First(); !rows->Eof(); rows->Next()) {
    // The field references are fetched once and read the row the dataset stands on. The first row
    // becomes item 1, since the entry without a choice is item 0.
    AddItem(picture.IsNull() ? -1 : picture.AsInteger(),
            color.IsNull() ? QColor(Qt::white) : ColorFromStored(color.AsLargeInt()),
            TDataSetModel::DecodeText(text.AsString(), rows->CodePage()));
  }
}

}  // namespace vl
