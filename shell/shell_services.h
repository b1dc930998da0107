// What the section views, windows and data modules above the shell use of
// the main window (TVlMainForm implements it).  All members run on the main
// thread.  Members whose windows belong to views not built yet do nothing
// and say so in their description.
#pragma once

#include <cstdint>

#include <QString>
#include <QStringList>

class QMenu;
class QWidget;

namespace orvane {
class TDataSource;
}

namespace vl {

class TFormList;
class ThtDiskCache;
class TVlImageList;
class TVlXmlStorage;

// A new message with given fields (the mail extension, the views).
struct TComposeRequest {
  QString To, CC, BCC;  // address lists in the mail library's syntax
  QString Subject, Body;
  QStringList Attachments;
};

// A new message from a mailto text; the text is passed as it came (its
// fields are split before any of them is decoded).
struct TMailtoRequest {
  QString DisplayName;
  QString MailtoText;
  QStringList Attachments;
  QString Body, Subject;
};

class TShellServices {
 public:
  virtual ~TShellServices() = default;

  // ---- members ----
  virtual TVlXmlStorage& AppStorage() = 0;
  virtual ThtDiskCache* DiskCache() = 0;
  virtual TFormList& OpenForms() = 0;
  virtual TVlImageList& MailFolderImages() = 0;
  virtual TVlImageList& MailMsgImages() = 0;
  virtual TVlImageList& MenuImages() = 0;
  virtual TVlImageList& ToolbarImages() = 0;
  virtual QString ProgramFolder() const = 0;
  virtual QString SkinFolder() const = 0;
  virtual QString AdvFolder() const = 0;
  virtual bool Online() const = 0;
  virtual bool RefreshingSections() const = 0;
  // StatusBar panels 0 (hints), 2 (record count), 3 (checked count).
  virtual void SetStatusPanel(int Panel, const QString& Text) = 0;

  // ---- the section contract ----
  virtual void SetNavigatorDataSource(orvane::TDataSource* Source) = 0;
  virtual void CheckCurrentSectionAction() = 0;
  virtual void UpdateSectionToolbar() = 0;
  virtual QWidget* GetVisibleHandle() const = 0;
  virtual QWidget* GetActivePopup() const = 0;
  virtual void RestoreActivePopup(QWidget* Window) = 0;
  virtual bool CommitSectionEdits(bool CloseWindows) = 0;

  // ---- sections and windows ----
  virtual void ShowMailSection(bool Open) = 0;
  virtual void ShowCalendarSection(bool Open) = 0;
  virtual void ShowAddressSection(bool Open) = 0;
  virtual void ShowMainWindow() = 0;
  // The same as RelaunchToFront: show, raise and activate the main window;
  // whether the database is open.
  virtual bool ForceToFront() = 0;
  // The options, categories and search dialogs and the tray notice: their
  // windows are not built yet; nothing happens.
  virtual void ShowOptions(QWidget* Owner, int PageIndex) = 0;
  virtual void ShowCategories(int DictionaryIndex) = 0;
  virtual void ShowFindDialog(int Criterion, const QString& Text) = 0;
  virtual void ShowTrayNotice(const QString& Title, const QString& Text, const QString& Picture, int Tag) = 0;
  // No clipboard viewer chain exists here: always true.
  virtual bool CheckClipboardMonitor() = 0;

  // ---- mail (the message editor is not built yet: nothing opens) ----
  virtual void ComposeMessage(const TComposeRequest& Request) = 0;
  virtual void NewMessageFromMailto(const TMailtoRequest& Request) = 0;
  virtual void StartSendReceive(int Mode, bool RecvHeaders, std::int32_t AccountId, bool Flag, bool Flag2) = 0;
  virtual void OpenAttachment(const QString& FileName) = 0;
  virtual void OpenURL(const QString& URL) = 0;
  virtual void AddSenderToAddressBook(QWidget* Owner, const QString& Address) = 0;
  virtual void BuildCharsetMenu(QMenu& Menu) = 0;
  virtual void CheckCharsetMenuItem(QMenu& Menu, const QString& Charset) = 0;

  // ---- SMS, dialing and alarms (their windows are not built yet) ----
  virtual void NewSMS(const QString& Name, const QString& Number, const QString& Text) = 0;
  virtual void EditSMS(std::int32_t SmsId) = 0;
  virtual void RunSMSTask(int Mode, const QString& Param) = 0;
  virtual void DialWithForm(const QString& Name, const QString& Number) = 0;
  // DialNumber is the name of the command runner's "/dial".
  void DialNumber(const QString& Name, const QString& Number) { DialWithForm(Name, Number); }
  virtual void CheckAlarms() = 0;
  virtual void SetAlarmTimer() = 0;

  // ---- import and export (the import wizard is not built yet) ----
  virtual void ImportExecute() = 0;
};

}  // namespace vl
