// TVlInfoDialog: a small modal message box with an icon, a message, a "don't
// ask again" check box and the buttons OK, Cancel and Help, which remembers
// the check box as ShowNextTime.  Callers read ShowNextTime and skip the
// prompt themselves; Execute always shows it.
//
// Contract:
// - Execute shows a new TInfoForm modally (its owner window is ParentHandle,
//   none when null) and answers true exactly when it was closed with OK.
//   Whatever the answer, ShowNextTime becomes "box not ticked" afterwards, so a
//   tick followed by Cancel still stores the choice.
// - The icon is Images/<warning|error|information|confirmation>.png of the
//   resource folder (resource_folder.h) by DialogType; mtCustom has none, and a
//   missing or unreadable file shows none without an error.
// - ShowNextTime lives in AppStorage at AppStoragePath + the dialog's object
//   name (read with default true); without a storage in the dialog itself.
//   While Loading it reads false and writes are ignored.  The storage belongs
//   to the caller and must outlive the dialog's use of it.
// - Layout when shown (positions in pixels): a label lower than 40 pixels is
//   centred in the space above the check box, otherwise the label starts at 8
//   and the check box, the buttons and the form move down so that 8 pixels
//   stay between them.  Help is enabled only with a help context and shows
//   that topic through the shell's hook.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vl {

class TVlXmlStorage;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

class TInfoForm : public QDialog {
  Q_OBJECT

 public:
  // Owner: the window the form belongs to (nullptr: none).
  explicit TInfoForm(QWidget* Owner = nullptr);

  int HelpContext() const { return HelpContext_; }
  void SetHelpContext(int Value) { HelpContext_ = Value; }

  QLabel* InfoLabel;
  QLabel* Image;
  QCheckBox* cbShowNextTime;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

  // Lays the form out for the label's text (run when the form is shown).
  void FormShow();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void HelpBtnClick();

  int HelpContext_ = 0;
};

class TVlInfoDialog : public QObject {
  Q_OBJECT

 public:
  explicit TVlInfoDialog(QObject* Owner = nullptr);

  TVlXmlStorage* AppStorage() const { return AppStorage_; }
  void SetAppStorage(TVlXmlStorage* Value) { AppStorage_ = Value; }
  const QString& AppStoragePath() const { return AppStoragePath_; }
  void SetAppStoragePath(const QString& Value) { AppStoragePath_ = Value; }
  TMsgDlgType DialogType() const { return DialogType_; }
  void SetDialogType(TMsgDlgType Value) { DialogType_ = Value; }
  int HelpContext() const { return HelpContext_; }
  void SetHelpContext(int Value) { HelpContext_ = Value; }
  const QString& Info() const { return Info_; }
  void SetInfo(const QString& Value) { Info_ = Value; }
  QWidget* ParentHandle() const { return ParentHandle_; }
  void SetParentHandle(QWidget* Value) { ParentHandle_ = Value; }
  const QString& Prompt() const { return Prompt_; }
  void SetPrompt(const QString& Value) { Prompt_ = Value; }
  const QString& Title() const { return Title_; }
  void SetTitle(const QString& Value) { Title_ = Value; }
  bool ShowNextTime() const;
  void SetShowNextTime(bool Value);
  // While true (the dialog's settings are being restored) ShowNextTime reads
  // false and ignores writes.
  bool Loading() const { return Loading_; }
  void SetLoading(bool Value) { Loading_ = Value; }

  bool Execute();

  // The icon file's name for a dialog type (empty for mtCustom).
  static QString IconFileName(TMsgDlgType Type);

 private:
  QString StoragePath() const;

  TVlXmlStorage* AppStorage_ = nullptr;
  QString AppStoragePath_;
  TMsgDlgType DialogType_ = TMsgDlgType::mtInformation;
  int HelpContext_ = 0;
  QString Info_;
  QPointer<QWidget> ParentHandle_;
  QString Prompt_;
  QString Title_;
  bool ShowNextTime_ = true;
  bool Loading_ = false;
};

}  // namespace vl
