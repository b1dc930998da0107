/*
 * Fills a combo box from a dictionary dataset and translates between keys and shown texts.
 * RefreshItems looks up the text for the record's key and selects the item with it;
 * UpdateDataField looks up the key for the chosen text and writes it to the record. Items are tied
 * to dictionary rows by text alone, so rows with equal texts cannot be told apart. The image list
 * has to be set before RefreshItems, because icons are made while items are added.
 */
#include "foundation/controls/vl_image_combo_box.h"

#include <QIcon>
#include <QPixmap>

#include "foundation/controls/control_errors.h"
#include "foundation/controls/dataset_model.h"
#include "foundation/controls/form_support.h"
#include "foundation/controls/image_list.h"

namespace vl {
namespace {

// Must stay Qt::UserRole, the role under which addItem stores its user data argument.
constexpr int kImageIndexRole = Qt::UserRole;

std::string FieldName(const QString& Name) { return Name.toStdString(); }

}  // namespace

TVlImageComboBox::TVlImageComboBox(QWidget* Parent) : QComboBox(Parent) {
  // The user's choice is written at once; choices made in code are not.
  connect(this, &QComboBox::activated, this, [this] { UpdateDataField(); });
}

void TVlImageComboBox::SetImages(TVlImageList* Value) {
  Images_ = Value;
  if (Images_ != nullptr) setIconSize(QSize(Images_->Width(), Images_->Height()));
}

orvane::TDataSet* TVlImageComboBox::LookupDataSet() const {
  return LookupSource() != nullptr ? LookupSource()->DataSet() : nullptr;
}

int TVlImageComboBox::ItemImageIndex(int Index) const {
  const QVariant value = itemData(Index, kImageIndexRole);
  // An index outside the list gives an invalid QVariant, and so -1.
  return value.isValid() ? value.toInt() : -1;
}

void TVlImageComboBox::AddImageItem(const QString& Text, int ImageIndex) {
  QIcon icon;
  // An index outside the image list only leaves the icon empty; the item still keeps the number as
  // given.
  if (Images_ != nullptr && ImageIndex >= 0 && ImageIndex < Images_->Count()) {
    icon = QIcon(QPixmap::fromImage(Images_->Image(ImageIndex)));
  }
  addItem(icon, Text, ImageIndex);
}

void TVlImageComboBox::AddLookupItems(orvane::TDataSet* DataSet, const QString& DisplayField,
                                      const QString& PictureIndexField) {
  if (DataSet == nullptr) return;
  // Both fields are looked up once, before the loop; each read then gives the value of the row the
  // dataset stands on.
  orvane::TField& display = DataSet->FieldByName(FieldName(DisplayField));
  orvane::TField& picture = DataSet->FieldByName(FieldName(PictureIndexField));
  for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) {
    AddImageItem(TDataSetModel::DecodeText(display.AsString(), DataSet->CodePage()),
                 picture.IsNull() ? -1 : picture.AsInteger());
  }
}

int TVlImageComboBox::IndexOfText(const QString& Text) const {
  for (int i = 0; i < count(); ++i) {
    if (itemText(i) == Text) return i;
  }
  return -1;
}

void TVlImageComboBox::RefreshItems() {
  clear();
  AddImageItem(NoChoiceText(), -1);
  orvane::TDataSet* lookup = LookupDataSet();
  AddLookupItems(lookup, LookupDisplay_, PictureField_);
  orvane::TDataSet* edited = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  if (edited == nullptr || lookup == nullptr) {
    setCurrentIndex(0);
    return;
  }
  const orvane::TVariant key = edited->FieldByName(FieldName(DataField_)).Value();
  const orvane::TVariant text =
      key.IsClear() ? orvane::TVariant::Null()
                    : lookup->Lookup(FieldName(LookupField_), key, FieldName(LookupDisplay_));
  if (text.IsClear()) {
    setCurrentIndex(0);
  } else {
    // IndexOfText may answer -1, which clears the selection instead of falling back to the first
    // item.
    setCurrentIndex(IndexOfText(TDataSetModel::DecodeText(text.AsString(), lookup->CodePage())));
  }
}

void TVlImageComboBox::UpdateDataField() {
  if (DataSource() == nullptr) return;
  // This runs from a Qt signal, and exceptions must not pass through Qt's event loop, so the
  // lookup and the write are both inside the try.
  try {
    orvane::TDataSet* edited = DataSource()->DataSet();
    if (edited == nullptr) return;
    orvane::TVariant key = orvane::TVariant::Null();
    orvane::TDataSet* lookup = LookupDataSet();
    // Item 0 and index -1 skip the lookup and leave the key null; so does a missing dictionary.
    // The text is encoded with the same code page RefreshItems decoded it with, so that it matches
    // the stored value.
    if (currentIndex() >= 1 && lookup != nullptr) {
      key = lookup->Lookup(FieldName(LookupDisplay_),
                           orvane::TVariant(TDataSetModel::EncodeText(currentText(), lookup->CodePage())),
                           FieldName(LookupField_));
    }
    edited->FieldByName(FieldName(DataField_)).SetValue(key);
  } catch (const std::exception& error) {
    ReportError(this, ErrorText(error));
  }
}

}  // namespace vl
