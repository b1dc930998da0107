/*
 * Keeps Picture_ in step with a BLOB field and turns the user's commands into edits of that field.
 * Link_ announces record changes, and DataChange then reloads or empties the picture. Loading from
 * a file and scanning both end in StorePicture, which enters edit state, encodes through
 * SaveToField and restores the view from the field on failure. Menu commands pass through
 * RunCommand, which reports exceptions; the public methods called directly have no such wrapper.
 * The sizing properties change the widget itself, while DestRect decides where the picture lies
 * inside it.
 */
#include "foundation/controls/db_jpeg_image.h"

#include <algorithm>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QInputDialog>
#include <QMenu>
#include <QPainter>
#include <QSaveFile>

#include "dbengine/sql/dataset.h"
#include "foundation/controls/control_errors.h"
#include "foundation/message_format.h"

namespace vl {
namespace {

// This message goes to FormatMessage by number; the ones below are texts, converted by Text first.
constexpr int kCannotReadFile = 64283;  // "Nie można odczytać pliku %s"
const char* const kCannotWriteFile = "Nie można zapisać pliku %s";
const char* const kCannotStore = "Nie można zapisać zdjęcia.\n%s";
const char* const kScanUnavailable =
    "Skanowanie jest niedostępne: nie znaleziono programu scanimage (SANE).";
const char* const kNoScanner = "Nie znaleziono skanera.";
const char* const kScanFailed = "Skanowanie nie powiodło się: %s";

enum class TFileKind { Bitmap, Jpeg, Other };

TFileKind KindOf(const QString& FileName) {
  // Only the part after the last dot counts: "a.b.jpg" is a JPEG, "a.jpg.png" is Other.
  const QString extension = QFileInfo(FileName).suffix().toUpper();
  if (extension == QLatin1String("BMP")) return TFileKind::Bitmap;
  if (extension == QLatin1String("JPG") || extension == QLatin1String("JPEG")) return TFileKind::Jpeg;
  return TFileKind::Other;
}

QString Text(const char* Utf8) { return QString::fromUtf8(Utf8); }

// The whole file, false when it cannot be read or is larger than a picture may be.
bool ReadPictureFile(const QString& FileName, QByteArray& Bytes) {
  QFile file(FileName);
  // The size is checked before reading, so an oversized file is never pulled into memory.
  if (!file.open(QIODevice::ReadOnly) || file.size() > TJpegPicture::kMaxBytes) return false;
  Bytes = file.readAll();
  // readAll returns whatever it got even on an error, so the error state has to be asked for
  // separately.
  return file.error() == QFileDevice::NoError;
}

// Reads a picture file by its extension; false, Picture untouched, when the
// file does not decode as that kind.
bool DecodePictureFile(const QString& FileName, TJpegPicture& Picture) {
  const TFileKind kind = KindOf(FileName);
  QByteArray bytes;
  if (kind == TFileKind::Other || !ReadPictureFile(FileName, bytes)) return false;
  if (kind == TFileKind::Jpeg) return Picture.LoadJpeg(bytes);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "bmp");
  // The reader goes by the format name given above, not by what the bytes look like.
  reader.setDecideFormatFromContent(false);
  const QImage bitmap = reader.read();
  if (bitmap.isNull()) return false;
  Picture.AssignBitmap(bitmap);
  return true;
}

}  // namespace

const QStringList& TDBJpegImage::FileFilters() {
  static const QStringList filters = {
      QStringLiteral("All (*.jpg *.jpeg *.bmp)"), QStringLiteral("JPEG Image File (*.jpg)"),
      QStringLiteral("JPEG Image File (*.jpeg)"), QStringLiteral("Bitmaps (*.bmp)")};
  return filters;
}

TDBJpegImage::TDBJpegImage(QWidget* Parent) : QWidget(Parent) {
  // The callbacks capture this, which is why the destructor takes them off again.
  Link_.OnDataChange = [this] { DataChange(); };
  Link_.OnActiveChange = [this] { UpdateActions(); };
  Link_.OnEditingChange = [this] { UpdateActions(); };
  Load_ = new QAction(Text("Wczytaj z pliku..."), this);
  Save_ = new QAction(Text("Zapisz do pliku..."), this);
  Scan_ = new QAction(Text("Skanuj..."), this);
  Print_ = new QAction(Text("Drukuj..."), this);
  Clear_ = new QAction(Text("Wyczyść"), this);
  // Each action is wrapped in RunCommand because an exception must not escape into Qt's signal
  // delivery.
  connect(Load_, &QAction::triggered, this, [this] { RunCommand([this] { LoadCommand(); }); });
  connect(Save_, &QAction::triggered, this, [this] { RunCommand([this] { SaveCommand(); }); });
  connect(Scan_, &QAction::triggered, this, [this] { RunCommand([this] { Scan(); }); });
  connect(Print_, &QAction::triggered, this, [this] {
    RunCommand([this] {
      if (OnPrint_) OnPrint_(Print_);
    });
  });
  connect(Clear_, &QAction::triggered, this, [this] { RunCommand([this] { ClearField(); }); });
  Menu_ = new QMenu(this);
  Menu_->addActions({Load_, Save_, Scan_, Print_, Clear_});
  connect(Menu_, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
  UpdateActions();
}

TDBJpegImage::~TDBJpegImage() {
  // Link_ is declared before Picture_ and StoreError_ and so is destroyed after them; a
  // notification sent that late would reach members that are already gone.
  Link_.OnDataChange = nullptr;
  Link_.OnActiveChange = nullptr;
  Link_.OnEditingChange = nullptr;
}

QString TDBJpegImage::DataField() const { return QString::fromStdString(Link_.FieldName()); }

void TDBJpegImage::SetDataField(const QString& Value) { Link_.SetFieldName(Value.toStdString()); }

// ---- the picture and the field

void TDBJpegImage::DataChange() {
  orvane::TField* field = Link_.Field();
  // A missing field, an empty BLOB and undecodable bytes all end the same way, with no picture
  // shown.
  if (field == nullptr || !LoadFromField(*field)) ClearPicture();
  UpdateActions();
}

bool TDBJpegImage::LoadFromField(orvane::TField& Field) {
  try {
    QByteArray bytes;
    {
      // The inner block releases the stream before decoding starts.
      const std::unique_ptr<orvane::TStream> stream =
          Field.DataSet()->CreateBlobStream(Field, orvane::TBlobStreamMode::bmRead);
      const std::int64_t size = stream->Size();
      if (size <= 0 || size > TJpegPicture::kMaxBytes) return false;
      bytes.resize(static_cast<qsizetype>(size));
      stream->ReadBuffer(bytes.data(), static_cast<std::size_t>(size));
    }
    // Decoding goes into a local picture, so Picture_ is replaced only after success. On false the
    // old one is still there, and DataChange clears it.
    TJpegPicture picture;
    if (!picture.LoadJpeg(bytes)) return false;
    Picture_ = std::move(picture);
    ApplyPictureSize();
    update();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TDBJpegImage::SaveToField(orvane::TField& Field) {
  // StoreError_ carries the reason for a failure to StorePicture, which shows it; clearing it
  // first keeps an older reason from being reported.
  StoreError_.clear();
  try {
    // Encoded first, so that a failure leaves the BLOB as it was.
    const QByteArray bytes = Picture_.JpegBytes();
    // No bytes from a picture that is not empty means that encoding failed.
    if (bytes.isEmpty() && !Picture_.IsEmpty()) {
      StoreError_ = Text("Nie można zapisać obrazu w formacie JPEG.");
      return false;
    }
    const std::unique_ptr<orvane::TStream> stream =
        Field.DataSet()->CreateBlobStream(Field, orvane::TBlobStreamMode::bmReadWrite);
    stream->Seek(0, orvane::TSeekOrigin::soBeginning);
    // Truncating first leaves no tail of the old value: writing 30,000 bytes over 50,000 would
    // otherwise keep the last 20,000.
    stream->SetSize(0);
    stream->WriteBuffer(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
  } catch (const std::exception& error) {
    StoreError_ = ErrorText(error);
    return false;
  }
}

void TDBJpegImage::ClearPicture() {
  Picture_.Clear();
  if (FitInWindow_ && parentWidget() != nullptr) resize(parentWidget()->contentsRect().size());
  update();
}

void TDBJpegImage::ApplyPictureSize() {
  // AutoSize is applied first and FitInWindow second, so with both set the fitted size is the one
  // that remains.
  if (AutoSize_ && !Picture_.IsEmpty()) resize(Picture_.Size());
  if (FitInWindow_) SetFitInWindow(true);
}

// Returns false without firing any event when no field is bound. Otherwise BeforeEdit and
// AfterEdit fire as a pair, even when the write fails and is reported.
bool TDBJpegImage::StorePicture(const TJpegPicture& Picture) {
  orvane::TField* field = Link_.Field();
  if (field == nullptr) return false;
  Fire(BeforeEdit);
  if (!Link_.Editing()) Link_.Edit();
  // SaveToField encodes Picture_, so the new picture has to be in place before the call.
  Picture_ = Picture;
  const bool stored = SaveToField(*field);
  if (stored) {
    ApplyPictureSize();
    update();
  } else {
    ReportError(this, FormatText(Text(kCannotStore), {StoreError_}));
    // Reloads from the field, because Picture_ already holds the picture that could not be stored.
    DataChange();
  }
  Fire(AfterEdit);
  return stored;
}

void TDBJpegImage::Fire(const TNotifyEvent& Event) {
  if (Event) Event(*this);
}

// ---- commands

bool TDBJpegImage::LoadFromFile(const QString& FileName) {
  TJpegPicture picture;
  if (!DecodePictureFile(FileName, picture)) {
    ReportError(this, FormatMessage(kCannotReadFile, {QFileInfo(FileName).fileName()}));
    return false;
  }
  return StorePicture(picture);
}

bool TDBJpegImage::SaveToFile(const QString& FileName) {
  bool written = false;
  switch (KindOf(FileName)) {
    case TFileKind::Bitmap:
      written = !Picture_.IsEmpty() && Picture_.Image().save(FileName, "BMP");
      break;
    case TFileKind::Jpeg: {
      const QByteArray bytes = Picture_.JpegBytes();
      // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
      // write leaves an existing file intact.
      QSaveFile file(FileName);
      written = !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
                file.commit();
      break;
    }
    // An unknown extension leaves written false and is reported below like a failed write.
    case TFileKind::Other:
      break;
  }
  if (!written) ReportError(this, FormatText(Text(kCannotWriteFile), {QFileInfo(FileName).fileName()}));
  return written;
}

QString TDBJpegImage::SaveFileName(const QString& Chosen, int FilterIndex) {
  // A name with any extension is kept, even if it disagrees with the filter. "photo" becomes
  // "photo.BMP" with filter 4 and "photo.JPG" with any other number.
  if (!QFileInfo(Chosen).suffix().isEmpty()) return Chosen;
  return Chosen + (FilterIndex == kBitmapFilter ? QStringLiteral(".BMP") : QStringLiteral(".JPG"));
}

void TDBJpegImage::ClearField() {
  orvane::TField* field = Link_.Field();
  if (field == nullptr) return;
  bool clear = true;
  // The handler gets clear by reference and vetoes by setting it to false, before any event fires
  // or the dataset is touched.
  if (OnClear) OnClear(*this, clear);
  if (!clear) return;
  Fire(BeforeEdit);
  if (!Link_.Editing()) Link_.Edit();
  // Edit may not have led to edit state, so it is checked again before the field is changed.
  if (Link_.Editing()) field->Clear();
  Fire(AfterEdit);
}

void TDBJpegImage::Scan() {
  if (!Scanner_.Available()) {
    ReportError(this, Text(kScanUnavailable));
    return;
  }
  QString error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QList<TSaneScanner::TDevice> devices = Scanner_.Devices(error);
  // The wait cursor is taken off before any message or dialog appears.
  QApplication::restoreOverrideCursor();
  if (devices.isEmpty()) {
    // An empty list with an error text is a failed query; without one, there is simply no scanner.
    ReportError(this, error.isEmpty() ? Text(kNoScanner) : FormatText(Text(kScanFailed), {error}));
    return;
  }
  int chosen = 0;
  if (devices.size() > 1) {
    QStringList names;
    for (const TSaneScanner::TDevice& device : devices) {
      // The device name is added to the description so that two scanners of the same model can be
      // told apart.
      names.append(device.Description.isEmpty() ? device.Name : device.Description + QStringLiteral(" (") +
                                                                     device.Name + QStringLiteral(")"));
    }
    bool ok = false;
    const QString name =
        QInputDialog::getItem(this, Text("Skanuj"), Text("Wybierz skaner:"), names, 0, false, &ok);
    if (!ok) return;
    // The dialog returns the label, so its position in names gives the index into devices; both
    // lists have the same order.
    chosen = static_cast<int>(names.indexOf(name));
    if (chosen < 0) return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QImage page = Scanner_.Acquire(devices[chosen].Name, error);
  QApplication::restoreOverrideCursor();
  if (page.isNull()) {
    ReportError(this, FormatText(Text(kScanFailed), {error}));
    return;
  }
  ScannerBitmapChanged(page);
}

void TDBJpegImage::ScannerBitmapChanged(const QImage& Bitmap) {
  TJpegPicture picture;
  picture.AssignBitmap(Bitmap);
  StorePicture(picture);
}

void TDBJpegImage::LoadCommand() {
  QFileDialog dialog(this);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(FileFilters());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  LoadFromFile(dialog.selectedFiles().front());
}

void TDBJpegImage::SaveCommand() {
  QFileDialog dialog(this);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(FileFilters());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // indexOf counts from 0 and kBitmapFilter from 1: the bitmap filter is found at 3 and becomes 4.
  // A filter not found gives -1, hence 0, and SaveFileName then picks ".JPG".
  const int filter = static_cast<int>(FileFilters().indexOf(dialog.selectedNameFilter())) + 1;
  SaveToFile(SaveFileName(dialog.selectedFiles().front(), filter));
}

void TDBJpegImage::RunCommand(const std::function<void()>& Command) {
  try {
    Command();
  } catch (const std::exception& error) {
    ReportError(this, ErrorText(error));
  }
}

void TDBJpegImage::UpdateActions() {
  const orvane::TDataSet* rows = Link_.DataSet();
  const bool hasRecord = rows != nullptr && rows->Active() && !rows->IsEmpty();
  // Goes by the field's null state, not by whether Picture_ holds anything.
  const bool hasPicture = hasRecord && Link_.Field() != nullptr && !Link_.Field()->IsNull();
  Load_->setEnabled(hasRecord);
  Scan_->setEnabled(hasRecord);
  Save_->setEnabled(hasPicture);
  Print_->setEnabled(hasPicture);
  Clear_->setEnabled(hasPicture);
}

// ---- size and painting

void TDBJpegImage::SetFitInWindow(bool Value) {
  FitInWindow_ = Value;
  if (!Value || parentWidget() == nullptr) return;
  const QSize client = parentWidget()->contentsRect().size();
  // expandedTo takes the larger value in each direction: a client area of 300x200 and a picture of
  // 250x400 give 300x400.
  resize(Picture_.IsEmpty() ? client : client.expandedTo(Picture_.Size()));
}

void TDBJpegImage::SetAutoSize(bool Value) {
  AutoSize_ = Value;
  // Switching AutoSize off resizes nothing by itself; the control keeps its size unless
  // FitInWindow is set.
  ApplyPictureSize();
}

void TDBJpegImage::SetCenter(bool Value) {
  Center_ = Value;
  update();
}

void TDBJpegImage::SetStretch(bool Value) {
  Stretch_ = Value;
  update();
}

void TDBJpegImage::SetProportional(bool Value) {
  Proportional_ = Value;
  update();
}

// Without Stretch or Proportional the picture keeps its own size and may be cut off by the
// control. Proportional alone only shrinks a picture that is too large; together with Stretch it
// also enlarges a small one.
QRect TDBJpegImage::DestRect() const {
  int w = Picture_.Size().width();
  int h = Picture_.Size().height();
  const int cw = width();
  const int ch = height();
  if (Stretch_ || (Proportional_ && (w > cw || h > ch))) {
    if (Proportional_ && w > 0 && h > 0) {
      // The largest size of the picture's proportions that fits.
      const double aspect = static_cast<double>(w) / h;
      // Tries the full width first. An 800x600 picture in a 400x400 control has aspect 1.33, and
      // 400 / 1.33 = 300 fits, giving 400x300. In a 400x200 control 300 is too high, so the height
      // is taken as 200 and the width becomes 266.
      if (cw / aspect <= ch) {
        h = static_cast<int>(cw / aspect);
        w = cw;
      } else {
        w = static_cast<int>(ch * aspect);
        h = ch;
      }
    } else {
      w = cw;
      h = ch;
    }
  }
  QRect rect(0, 0, w, h);
  // For 400x300 in a 400x400 control this shifts by (0, 50). A picture larger than the control
  // gets a negative shift, so its middle stays visible.
  if (Center_) rect.translate((cw - w) / 2, (ch - h) / 2);
  return rect;
}

void TDBJpegImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Using the parent's background colour makes an empty control blend into its surroundings.
  const QWidget* background = parentWidget() != nullptr ? parentWidget() : this;
  if (Picture_.IsEmpty()) {
    painter.fillRect(rect(), background->palette().color(background->backgroundRole()));
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(DestRect(), Picture_.Image());
}

void TDBJpegImage::contextMenuEvent(QContextMenuEvent* Event) {
  UpdateActions();
  Menu_->popup(Event->globalPos());
}

}  // namespace vl
