// TDBJpegImage: the contact photo control, an image bound to a BLOB field
// that holds one JPEG file (nothing else: an empty BLOB is no picture, one in
// any other format shows as none).  Its context menu loads a picture from a
// file, saves it to a file, scans it, prints it (through OnPrint) and clears
// it.
//
// Contract:
// - The picture follows the field of the dataset's current record; the BLOB
//   is read and written through the dataset's BLOB stream.
// - LoadFromFile: ".bmp" files are stored as a JPEG of quality 100, ".jpg"
//   and ".jpeg" files as their own bytes (letter case of the extension
//   ignored).  The file is decoded first: a file that does not decode as its
//   extension says, or has another extension, changes nothing, fires no event
//   and is reported to the user.  Otherwise BeforeEdit fires, the dataset is
//   put into edit state through the link, the JPEG is encoded in memory and
//   only then written into the BLOB, and AfterEdit fires; a failed write is
//   reported and the stored picture shown again.
// - SaveToFile: ".bmp" writes a Windows bitmap, ".jpg" / ".jpeg" the JPEG;
//   another extension or a failed write is reported.  The Save command's
//   dialog appends ".BMP" to a name without extension when the bitmap filter
//   is chosen, ".JPG" otherwise.
// - ClearField asks OnClear (Clear comes in true); unless it answers false,
//   BeforeEdit fires, the dataset is put into edit state and the field
//   cleared, and AfterEdit fires.
// - Scan takes one page from a scanner through SANE (sane_scanner.h), choosing
//   among several scanners in a list; without SANE it says that scanning is
//   unavailable.  A scanned page is stored like a bitmap file.
// - A load, scan or clear leaves the dataset in edit state: posting or
//   cancelling is the owner's business.
// - Commands: Load and Scan are enabled when the dataset is open and not
//   empty; Save, Print and Clear when moreover the field is not null.
//   The states follow the record; commands run from the menu catch every
//   error and show it.
// - FitInWindow sizes the control to at least its parent's client area (a
//   larger picture makes it larger); AutoSize to the picture; Center,
//   Stretch and Proportional place the picture as an image control does.
#pragma once

#include <functional>

#include <QString>
#include <QWidget>

#include "dbengine/sql/data_source.h"
#include "dbengine/sql/field_data_link.h"
#include "foundation/controls/jpeg_picture.h"
#include "foundation/controls/sane_scanner.h"

class QAction;
class QMenu;

namespace vl {

class TDBJpegImage : public QWidget {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(TDBJpegImage& Sender)>;
  using TOnClearEvent = std::function<void(TDBJpegImage& Sender, bool& Clear)>;
  using TPrintEvent = std::function<void(QObject* Sender)>;

  // The file dialogs' filters; filter 4 (1-based) is the bitmap one.
  static const QStringList& FileFilters();
  static constexpr int kBitmapFilter = 4;

  explicit TDBJpegImage(QWidget* Parent = nullptr);
  ~TDBJpegImage() override;

  QString DataField() const;
  void SetDataField(const QString& Value);
  orvane::TDataSource* DataSource() const { return Link_.DataSource(); }
  void SetDataSource(orvane::TDataSource* Value) { Link_.SetDataSource(Value); }
  bool FitInWindow() const { return FitInWindow_; }
  void SetFitInWindow(bool Value);
  bool ReadOnly() const { return Link_.ReadOnly(); }
  void SetReadOnly(bool Value) { Link_.SetReadOnly(Value); }
  bool AutoSize() const { return AutoSize_; }
  void SetAutoSize(bool Value);
  bool Center() const { return Center_; }
  void SetCenter(bool Value);
  bool Stretch() const { return Stretch_; }
  void SetStretch(bool Value);
  bool Proportional() const { return Proportional_; }
  void SetProportional(bool Value);

  TNotifyEvent AfterEdit;
  TNotifyEvent BeforeEdit;
  TOnClearEvent OnClear;
  const TPrintEvent& OnPrint() const { return OnPrint_; }
  void SetOnPrint(TPrintEvent Value) { OnPrint_ = std::move(Value); }

  const TJpegPicture& Picture() const { return Picture_; }
  // Where the picture is drawn in the control.
  QRect DestRect() const;
  TSaneScanner& Scanner() { return Scanner_; }

  // The commands; true when the picture was stored or written.
  bool LoadFromFile(const QString& FileName);
  bool SaveToFile(const QString& FileName);
  void ClearField();
  void Scan();
  // The Save command's file name for the dialog's answer.
  static QString SaveFileName(const QString& Chosen, int FilterIndex);

  QMenu* PopupMenu() const { return Menu_; }
  QAction* LoadAction() const { return Load_; }
  QAction* SaveAction() const { return Save_; }
  QAction* ScanAction() const { return Scan_; }
  QAction* PrintAction() const { return Print_; }
  QAction* ClearAction() const { return Clear_; }
  // Enables the commands for the current record.
  void UpdateActions();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;

 private:
  void DataChange();
  bool LoadFromField(orvane::TField& Field);
  bool SaveToField(orvane::TField& Field);
  void ClearPicture();
  void ScannerBitmapChanged(const QImage& Bitmap);
  // Puts Picture into the field as a user's edit (load and scan).
  bool StorePicture(const TJpegPicture& Picture);
  void ApplyPictureSize();
  void Fire(const TNotifyEvent& Event);
  void LoadCommand();
  void SaveCommand();
  // Runs a command from the menu, showing what it throws.
  void RunCommand(const std::function<void()>& Command);

  orvane::TFieldDataLink Link_;
  TJpegPicture Picture_;
  TSaneScanner Scanner_;
  QString StoreError_;
  bool FitInWindow_ = false;
  bool AutoSize_ = false;
  bool Center_ = false;
  bool Stretch_ = false;
  bool Proportional_ = false;
  TPrintEvent OnPrint_;
  QMenu* Menu_;
  QAction* Load_;
  QAction* Save_;
  QAction* Scan_;
  QAction* Print_;
  QAction* Clear_;
};

}  // namespace vl
