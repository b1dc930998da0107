// TVlDBDescr: what the two database descriptor components share: the
// descriptor's values, its open file and the open and close steps.
// TVlDBDescr3 (db_descr3.h) reads and writes the current format,
// TVlDBDescr2 (db_descr2.h) reads the previous one; the records are told in
// descriptor_record.h.
//
// Contract:
// - Defaults (construction and SetDefaults): inactive, no file, empty
//   FileName, OpenMode omReadWrite, owner empty, password field all blanks
//   (PasswordWidth of them), version "3.0", last backup 0, language 1045.
// - DBPassword reads the password field without leading and trailing blanks;
//   SetDBPassword keeps the first PasswordWidth characters, blank-padded.
// - Open opens FileName by OpenMode (descriptor_file.h: omExclusive
//   exclusively, omReadWrite shared for writing, omReadOnly shared for
//   reading); when omReadWrite fails the file is opened read-only and
//   OpenMode becomes omReadOnly.  Any other failure raises EVelmoError (64254)
//   and leaves the descriptor inactive.  A record that fails its checks
//   closes the file and raises EVelmoError (64248).  Open on an active
//   descriptor closes it first.
// - Close closes the file when open and clears Active; destroying an open
//   descriptor closes it.
#pragma once

#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QString>

#include "datalayer/descriptor_file.h"
#include "datalayer/descriptor_record.h"
#include "dbengine/sql/component.h"
#include "foundation/vl_types.h"

namespace vl {

class TVlDBDescr : public orvane::TComponent {
 public:
  ~TVlDBDescr() override;

  bool Active() const { return Active_; }
  const QString& FileName() const { return FileName_; }
  void SetFileName(const QString& Value) { FileName_ = Value; }
  TDBOpenMode OpenMode() const { return OpenMode_; }
  void SetOpenMode(TDBOpenMode Value) { OpenMode_ = Value; }
  const QString& DBOwner() const { return Owner_; }
  void SetDBOwner(const QString& Value) { Owner_ = Value; }
  QString DBPassword() const;
  void SetDBPassword(const QString& Value);
  const QString& DBVersion() const { return Version_; }
  void SetDBVersion(const QString& Value) { Version_ = Value; }
  double LastBackup() const { return LastBackup_; }
  void SetLastBackup(double Value) { LastBackup_ = Value; }
  std::int32_t Language() const { return Language_; }
  void SetLanguage(std::int32_t Value) { Language_ = Value; }

  void Open();
  void Close();
  virtual void SetDefaults();
  // Reads and checks the record of the open file; false for a damaged one.
  virtual bool ReadRecord() = 0;

 protected:
  TVlDBDescr(orvane::TComponent* Owner, int PasswordWidth);

  // After the file opened and its record was read (TVlDBDescr2's marker).
  virtual void AfterOpen() {}
  virtual void BeforeClose() {}
  [[noreturn]] static void Raise(int MessageId);
  // Takes the values a record read from the file gives.
  void TakeRecord(const TDescr2Record& Record);

  TDescriptorFile File_;
  QString FileName_;
  TDBOpenMode OpenMode_ = omReadWrite;
  QString Owner_;
  // The password field in the program's code page, blank-padded.
  QByteArray PasswordField_;
  QString Version_;
  double LastBackup_ = 0;
  std::int32_t Language_ = 1045;
  bool Active_ = false;

 private:
  const int PasswordWidth_;
};

}  // namespace vl
